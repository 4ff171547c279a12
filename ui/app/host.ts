// The desktop host's bridge, when the page runs inside the desktop host; absent in a browser.
// `Host` is what the interface uses: the bridge's commands with the browser's way beside them.

/** One event of an update download, as the host reports it. */
export type UpdateEvent =
  | { readonly event: "Started"; readonly data: { readonly contentLength?: number } }
  | { readonly event: "Progress"; readonly data: { readonly chunkLength: number } }
  | { readonly event: "Finished" };

/** A newer version the host's updater found. */
export interface UpdateOffer {
  readonly version: string;
  readonly currentVersion: string;
  /** The release notes. */
  readonly body: string;
  readonly date: string;
  /** Downloads, verifies and installs it, reporting each event. */
  downloadAndInstall(onEvent: (event: UpdateEvent) => void): Promise<void>;
}

export interface HostUpdater {
  /** Null when there is no newer version; rejects on a network failure or after `timeout` ms. */
  check(options: { timeout: number }): Promise<UpdateOffer | null>;
}

export interface HostProcess {
  relaunch(): Promise<void>;
  exit(code: number): Promise<void>;
}

/** The object the host puts into every page it serves. */
export interface HostBridge {
  readonly core: {
    invoke(command: string, args?: unknown, options?: { headers?: Record<string, string> }): Promise<unknown>;
  };
  /** Absent when the host was built without an update key. */
  readonly updater?: HostUpdater;
  readonly process?: HostProcess;
}

declare global {
  interface Window {
    __TB_HOST__?: HostBridge;
    __tbFlush?: () => Promise<void>;
  }
}

/** How long a download link's address stays valid after its click. */
export const DOWNLOAD_URL_LIFETIME_MS = 30_000;

function hostBridge(): HostBridge | null {
  return typeof window !== "undefined" && window.__TB_HOST__ ? window.__TB_HOST__ : null;
}

/** The host as the interface uses it, in either edition. */
export interface Host {
  readonly desktop: boolean;
  /** "desktop" inside the host, "web" in a browser (sent at sign-in). */
  readonly platform: "desktop" | "web";
  /** The desktop on a Mac: room is made for the window buttons. */
  readonly macDesktop: boolean;
  readonly updater: HostUpdater | null;
  readonly process: HostProcess | null;
  /** Saves a file where the user chooses; false when the user cancelled, rejects with the host's error text. */
  saveFile(contents: Blob, name: string): Promise<boolean>;
  /** Opens an address in the default browser: desktop only; in a browser links keep their own way. */
  readonly openExternal: ((url: string) => Promise<void>) | null;
}

/** The host over `bridge`, or the browser's ways without one. */
export function createHost(bridge: HostBridge | null = hostBridge()): Host {
  if (!bridge)
    return {
      desktop: false,
      platform: "web",
      macDesktop: false,
      updater: null,
      process: null,
      saveFile: downloadFile,
      openExternal: null,
    };
  return {
    desktop: true,
    platform: "desktop",
    macDesktop: /mac/i.test(platformText()),
    updater: bridge.updater ?? null,
    process: bridge.process ?? null,
    saveFile: async (contents, name) => {
      const bytes = new Uint8Array(await contents.arrayBuffer());
      const saved = await bridge.core.invoke("save_file", bytes, {
        headers: { "x-file-name": encodeURIComponent(name) },
      });
      return saved === true;
    },
    openExternal: async (url) => {
      await bridge.core.invoke("open_external", { url });
    },
  };
}

/** The browser's save: a download through a link the page clicks. */
async function downloadFile(contents: Blob, name: string): Promise<boolean> {
  const url = URL.createObjectURL(contents);
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), DOWNLOAD_URL_LIFETIME_MS);
  return true;
}

function platformText(): string {
  return typeof navigator === "undefined" ? "" : (navigator.platform ?? "");
}

/** The modifier shown in shortcut hints. */
export function modLabel(): string {
  return /Mac|iPhone|iPad/.test(platformText()) ? "⌘" : "Ctrl";
}
