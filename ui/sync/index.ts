// The sync views' contributions: the status chip, dot and banner, and the settings tab.

import { lazy } from "preact/compat";
import type { Contribution } from "../app/registry";
import * as slots from "../app/slots";
import { SyncBanner, SyncChip, SyncDot } from "./status-views";

const SyncTab = lazy(() => import("./sync-tab").then((m) => ({ default: m.SyncTab })));

export const SYNC_FEATURE: readonly Contribution[] = [
  slots.SyncChip.of(SyncChip),
  slots.SyncDot.of(SyncDot),
  slots.SyncBanner.of(SyncBanner),
  slots.settingsTabs.of({ id: "sync", label: "云同步", icon: "cloud", Pane: SyncTab }, 30),
];
