// A view's code that no longer loads in a page run by the offline shell means a newer build has
// taken over: the worker dropped this build's files and the server serves only the new ones. The
// page stores what the editors hold and reloads into the new build, once; without the shell (plain
// network trouble) the failing action reports its error as before.

import { flushAllWithin } from "../app/editor-registry";

/** How long the editors get to store their text before the reload (as when the lock is lost). */
export const STALE_BUILD_FLUSH_MS = 3_000;
/** A second failure this soon after such a reload is not the build's doing: no reload loop. */
export const STALE_BUILD_RELOAD_GAP_MS = 30_000;
const RELOADED_AT = "tb-stale-build-reload";

export function reloadWhenBuildIsStale(): void {
  let reloading = false;
  addEventListener("vite:preloadError", () => {
    if (reloading || !navigator.serviceWorker?.controller) return;
    if (Date.now() - lastReload() < STALE_BUILD_RELOAD_GAP_MS) return;
    reloading = true;
    noteReload();
    void flushAllWithin(STALE_BUILD_FLUSH_MS).finally(() => location.reload());
  });
}

// Session storage can be switched off; then a reload is simply never counted as recent.
function lastReload(): number {
  try {
    return Number(sessionStorage.getItem(RELOADED_AT)) || 0;
  } catch {
    return 0;
  }
}

function noteReload(): void {
  try {
    sessionStorage.setItem(RELOADED_AT, String(Date.now()));
  } catch {
    // see lastReload
  }
}
