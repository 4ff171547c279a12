// The interface's side of the host's updater: one check with a time limit, an install that counts
// its download, and the schedule of the automatic check. No DOM here.

import type { HostUpdater, UpdateEvent, UpdateOffer } from "../app/host";

export const CHECK_TIMEOUT_MS = 20_000;
export const FIRST_CHECK_DELAY_MS = 5_000;
export const CHECK_EVERY_MS = 3_600_000;
/** The automatic check reads the release file at most this often. */
export const CHECK_AT_MOST_EVERY_MS = 86_400_000;

/** What the interface shows of a newer version. */
export interface Offer {
  readonly version: string;
  readonly notes: string;
  install(progress: (done: number, total: number) => void): Promise<void>;
}

/** The bytes counted so far of a download, after one more event. */
export function countDownload(state: { done: number; total: number }, e: UpdateEvent): { done: number; total: number } {
  switch (e.event) {
    case "Started": {
      const length = e.data.contentLength;
      return {
        done: state.done,
        total: typeof length === "number" && Number.isFinite(length) && length > 0 ? length : 0,
      };
    }
    case "Progress":
      return { done: state.done + e.data.chunkLength, total: state.total };
    case "Finished":
      return { done: state.total > 0 ? state.total : state.done, total: state.total };
  }
}

function offerOf(found: UpdateOffer): Offer {
  return {
    version: found.version,
    notes: (found.body ?? "").trim(),
    install: async (progress) => {
      let state = { done: 0, total: 0 };
      await found.downloadAndInstall((e) => {
        state = countDownload(state, e);
        progress(state.done, state.total);
      });
    },
  };
}

/** Nothing when there is no newer version; rejects on a failure or after the time limit. */
export async function checkForUpdate(updater: HostUpdater): Promise<Offer | null> {
  const found = await updater.check({ timeout: CHECK_TIMEOUT_MS });
  return found === null ? null : offerOf(found);
}

export interface AutoCheckDeps {
  readonly now: () => number;
  readonly setTimeout: (run: () => void, ms: number) => unknown;
  readonly setInterval: (run: () => void, ms: number) => unknown;
  readonly settings: () => {
    readonly autoUpdate: boolean;
    readonly lastUpdateCheck: number;
    readonly skippedUpdate: string;
  };
  readonly checked: (at: number) => void;
  /** A check or the update dialog is under way: the attempt stands aside. */
  readonly busy: () => boolean;
  readonly check: () => Promise<Offer | null>;
  readonly announce: (offer: Offer) => void;
}

/** One automatic attempt; failures are silent and leave the last check time as it was. */
export async function autoCheckOnce(d: AutoCheckDeps): Promise<void> {
  const s = d.settings();
  if (!s.autoUpdate || d.now() - s.lastUpdateCheck < CHECK_AT_MOST_EVERY_MS || d.busy()) return;
  let offer: Offer | null;
  try {
    offer = await d.check();
  } catch {
    return;
  }
  d.checked(d.now());
  if (offer !== null && offer.version !== s.skippedUpdate) d.announce(offer);
}

/** Starts the automatic check: shortly after start, then every hour. */
export function scheduleAutoCheck(d: AutoCheckDeps): void {
  d.setTimeout(() => {
    void autoCheckOnce(d);
    d.setInterval(() => void autoCheckOnce(d), CHECK_EVERY_MS);
  }, FIRST_CHECK_DELAY_MS);
}
