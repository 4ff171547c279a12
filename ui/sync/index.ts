// The sync views' contributions: the status chip, dot and banner, the settings tab and the
// palette's commands.

import type { Contribution } from "../app/registry";
import * as slots from "../app/slots";
import { SYNC_TAB_ID, syncPaletteCommands } from "./palette-commands";
import { SyncBanner, SyncChip, SyncDot } from "./status-views";

/** The tab's place among the settings tabs, after the editor's. */
const SYNC_TAB_ORDER = 30;

export const SYNC_FEATURE: readonly Contribution[] = [
  slots.SyncChip.of(SyncChip),
  slots.SyncDot.of(SyncDot),
  slots.SyncBanner.of(SyncBanner),
  slots.settingsTabs.of(
    { id: SYNC_TAB_ID, label: "云同步", load: () => import("./sync-tab").then((m) => m.SyncTab) },
    SYNC_TAB_ORDER,
  ),
  ...syncPaletteCommands().map((c) => slots.paletteCommands.of(c)),
];
