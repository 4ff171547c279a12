// The whole workspace as the web page starts it, with its sync engine handed to the test, so a
// test can sign a window in to a real server the way the account dialog would.
import "../../../web/styles.css";
import type { SyncEngine } from "../../../core/index";
import { createHost } from "../../../ui/app/host";
import { createSyncEngine } from "../../../ui/app/sync-engine";
import { main } from "../../../ui/main";

declare global {
  interface Window {
    __tbSync?: SyncEngine;
  }
}

main({
  createSync: (repo, store, registry) => (window.__tbSync = createSyncEngine(repo, store, registry, createHost())),
});
