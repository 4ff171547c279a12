// The updater's contributions: the about pane's check row and the automatic check, both only
// where the host has an updater; their code loads on first use.

import { lazy } from "preact/compat";
import type { Host } from "../app/host";
import type { Contribution } from "../app/registry";
import * as slots from "../app/slots";

const UpdateRows = lazy(() => import("./update-dialog").then((m) => ({ default: m.UpdateRows })));

function startUpdateChecks(host: Host): void {
  if (host.updater === null) return;
  void import("./update-dialog")
    .then((m) => m.startUpdateChecks(host))
    .catch((err: unknown) => console.error("检查更新失败", err));
}

export const UPDATER_FEATURE: readonly Contribution[] = [
  slots.updateRows.of(UpdateRows),
  slots.startUpdateChecks.of(startUpdateChecks),
];
