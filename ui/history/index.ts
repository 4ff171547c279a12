// The version-history feature: the pane's "历史版本" entry opens the dialog, loaded on first use.

import type { Contribution } from "../app";
import { openHistory } from "../editor/pane-slots";
import { showToast } from "../toolkit";

function open(noteId: string): void {
  import("./history-dialog").then(
    (m) => m.openHistoryDialog(noteId),
    (err: unknown) => {
      console.error("历史版本没能载入", err);
      showToast("历史版本没能打开，请再试一次", { tone: "error" });
    },
  );
}

export const historyFeature: readonly Contribution[] = [openHistory.of(open)];
