// The palette's entry: `openPalette` loads the palette on first use and keeps one open at a time.

import * as slots from "../app/slots";
import { ModalStack } from "../toolkit/modal-stack";
import { showToast } from "../toolkit/toast";

type PaletteModule = typeof import("./palette");

let open = false;
// Kept once loaded: a later opening draws in the keystroke's own task, with no wait for the
// import's answer behind whatever else is queued.
let loaded: PaletteModule | null = null;

function show({ CommandPalette }: PaletteModule, query: string): void {
  void ModalStack.open<void>((close) => <CommandPalette initial={query} onClose={() => close()} />).finally(() => {
    open = false;
  });
}

/** Opens the palette with an initial query; a call while one is open (or loading) does nothing. */
export function openPalette(query = ""): void {
  if (open) return;
  open = true;
  if (loaded) return show(loaded, query);
  import("./palette")
    .then((module) => {
      loaded = module;
      show(module, query);
    })
    .catch((err: unknown) => {
      open = false;
      console.error("命令面板没能打开", err);
      showToast.error("命令面板没能打开，请刷新页面再试");
    });
}

/** The palette's contributions to the workspace. */
export const PALETTE_FEATURE = [slots.openPalette.of(openPalette)];
