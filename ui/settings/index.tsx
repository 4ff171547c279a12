// The settings dialog's contribution: `openSettings`, which loads the dialog on first use.

import type { Contribution } from "../app/registry";
import * as slots from "../app/slots";
import { ModalStack } from "../toolkit/index";

let open = false;

/** Opens the settings at `tab`; while the dialog is open, further calls do nothing. */
export function openSettings(tab = "appearance"): void {
  if (open) return;
  open = true;
  void import("./settings-dialog")
    .then(({ SettingsDialog }) => ModalStack.open<void>((close) => <SettingsDialog tab={tab} close={() => close()} />))
    .catch((err: unknown) => console.error("打开设置失败", err))
    .finally(() => (open = false));
}

export const SETTINGS_FEATURE: readonly Contribution[] = [slots.openSettings.of(openSettings)];
