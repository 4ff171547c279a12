// The sync engine as a window runs it: the page's own visibility, online and page-hide signals,
// the browser's WebSocket and this edition's device name. Start-up creates it once the state
// follows the store's change events.

import {
  DEFAULT_SERVER,
  deviceName,
  repoSyncStore,
  SyncEngine,
  type LiveSocket,
  type PageSignals,
  type Repo,
} from "../../core/index";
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

/**
 * The server an empty address field means. The web edition is served by the sync server itself, so
 * its own origin is the server; the desktop edition takes the address it was built with.
 */
export function defaultServer(host: Pick<Host, "desktop">, origin: string, built: string | undefined): string {
  if (!host.desktop && /^https?:\/\//.test(origin)) return origin;
  return built !== undefined && built.trim() !== "" ? built.trim() : DEFAULT_SERVER;
}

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
    socket:
      typeof WebSocket === "function"
        ? (url, protocols) => new WebSocket(url, protocols) as unknown as LiveSocket
        : null,
    deviceName: deviceName(navigator.userAgent, platform),
    platform,
    defaultServer: defaultServer(host, location.origin, import.meta.env.VITE_TB_DEFAULT_SERVER),
    welcome: { title: WELCOME_TITLE, content: WELCOME_BODY },
  });
}
