// The palette's sync commands: the way to the "云同步" tab, named by whether this device is signed
// in, and "立即同步" while it is. Read again whenever the palette builds its list.

import type { AppState } from "../app/app-store";
import { registry as windowRegistry, type Registry } from "../app/registry";
import * as slots from "../app/slots";

export const SYNC_TAB_ID = "sync";

/** The commands, reading the settings dialog from `from` (the window's registry by default). */
export function syncPaletteCommands(from: Registry = windowRegistry): slots.PaletteCommand[] {
  return [
    {
      id: "c:sync",
      label: (s: AppState) => (s.sync.signedIn ? "云同步：账号与设备" : "开启云同步"),
      icon: "cloud",
      place: "settings",
      // Without the settings dialog there is no tab to open.
      when: () => from.get(slots.openSettings) !== null,
      run: () => from.get(slots.openSettings)?.(SYNC_TAB_ID),
    },
    {
      id: "c:syncnow",
      label: "立即同步",
      icon: "restore",
      place: "settings",
      when: (s: AppState) => s.sync.signedIn,
      run: (services) => services.sync()?.syncNow(),
    },
  ];
}
