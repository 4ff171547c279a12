// The sync engine as a window runs it: the page's own visibility, online and page-hide signals,
// the browser's WebSocket and this edition's device name. Start-up creates it once the state
// follows the store's change events.

import { deviceName, repoSyncStore, SyncEngine, type LiveSocket, type PageSignals, type Repo } from "../../core/index";
import type { AppStore } from "./app-store";
import type { EditorRegistry } from "./editor-registry";
import type { Host } from "./host";
import { WELCOME_BODY, WELCOME_TITLE } from "./welcome";

function listen(target: EventTarget, type: string, listener: () => void): () => void {
  target.addEventListener(type, listener);
  return () => target.removeEventListener(type, listener);
}

const pageSignals: PageSignals = {
  visible: () => document.visibilityState === "visible",
  onVisibilityChange: (l) => listen(document, "visibilitychange", l),
  onOnline: (l) => listen(window, "online", l),
  onPageHide: (l) => listen(window, "pagehide", l),
};

/** The window's sync engine over `repo`; its status goes into the state's `sync`. */
export function createSyncEngine(repo: Repo, store: AppStore, registry: EditorRegistry, host: Host): SyncEngine {
  const platform = host.platform;
  return new SyncEngine({
    store: repoSyncStore(repo),
    // The engine never applies a server change over an editor that holds unsaved text.
    hooks: { editorState: registry.state, anyDirty: registry.anyDirty },
    publish: (ui) => store.set({ sync: ui }),
    page: pageSignals,
    // The engine only sets the socket's handlers; the DOM types them for its own event classes.
    socket: typeof WebSocket === "function" ? (url, protocols) => new WebSocket(url, protocols) as unknown as LiveSocket : null,
    deviceName: deviceName(navigator.userAgent, platform),
    platform,
    welcome: { title: WELCOME_TITLE, content: WELCOME_BODY },
  });
}
