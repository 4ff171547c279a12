// The desktop host's bridge, when the page runs inside the desktop host; absent in a browser.

export interface HostBridge {
  readonly core: { invoke(command: string, args?: unknown, options?: { headers?: Record<string, string> }): Promise<unknown> };
  readonly updater?: unknown;
  readonly process?: unknown;
}

declare global {
  interface Window {
    __TB_HOST__?: HostBridge;
    __tbFlush?: () => Promise<void>;
  }
}

export function hostBridge(): HostBridge | null {
  return typeof window !== "undefined" && window.__TB_HOST__ ? window.__TB_HOST__ : null;
}

/** "desktop" inside the host, "web" in a browser. */
export function edition(): "desktop" | "web" {
  return hostBridge() ? "desktop" : "web";
}

function platformText(): string {
  return typeof navigator === "undefined" ? "" : navigator.platform ?? "";
}

/** Inside the host on a Mac. */
export function isMacDesktop(): boolean {
  return hostBridge() !== null && /mac/i.test(platformText());
}

/** The modifier shown in shortcut hints. */
export function modLabel(): string {
  return /Mac|iPhone|iPad/.test(platformText()) ? "⌘" : "Ctrl";
}
