// Opens the settings at a tab. Without the settings dialog a contributed tab still opens, on its
// own in a dialog, so an entry that leads to it never does nothing.

import { registry } from "../app/registry";
import * as slots from "../app/slots";
import { Dialog } from "../toolkit/dialog";
import { ModalStack } from "../toolkit/modal-stack";
import { showToast } from "../toolkit/toast";

/** The settings tab of phrases and templates. */
export const PHRASES_TAB = "phrases";

export function openSettingsTab(id: string): void {
  const settings = registry.get(slots.openSettings);
  if (settings) {
    settings(id);
    return;
  }
  const tab = registry.get(slots.settingsTabs).find((t) => t.id === id);
  if (!tab) return;
  tab.load().then(
    (Pane) =>
      void ModalStack.open<void>((close) => (
        <Dialog title={tab.label} size="md" className="settings-tab-dialog" onClose={() => close()}>
          <Pane />
        </Dialog>
      )),
    (err: unknown) => {
      console.error("设置页载入失败", err);
      showToast.error("设置页没能打开，请刷新后再试");
    },
  );
}
