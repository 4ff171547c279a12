// The palette's entry: `openPalette` loads the palette on first use and keeps one open at a time.

import * as slots from "../app/slots";
import { ModalStack } from "../toolkit/modal-stack";
import { showToast } from "../toolkit/toast";

let open = false;

/** Opens the palette with an initial query; a call while one is open (or loading) does nothing. */
export function openPalette(query = ""): void {
  if (open) return;
  open = true;
  import("./palette")
    .then(({ CommandPalette }) =>
      ModalStack.open<void>((close) => <CommandPalette initial={query} onClose={() => close()} />),
    )
    .catch((err: unknown) => {
      console.error("命令面板没能打开", err);
      showToast.error("命令面板没能打开，请刷新页面再试");
    })
    .finally(() => {
      open = false;
    });
}

/** The palette's contributions to the workspace. */
export const PALETTE_FEATURE = [slots.openPalette.of(openPalette)];
