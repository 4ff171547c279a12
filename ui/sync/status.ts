// The one status line of sync, with its tone and icon, as the chip, the dot and the account pane
// show it; the device platform labels of the device list.

import { agoLabel, type SyncUiState } from "../../core/index";

export type SyncTone = "ok" | "busy" | "warn" | "error" | "off";

export interface SyncStatus {
  readonly tone: SyncTone;
  readonly text: string;
}

/** Below this age the last sync reads "刚刚". */
export const JUST_NOW_MS = 60_000;
/** How often relative times are redrawn. */
export const CLOCK_TICK_MS = 30_000;

/** The status of `s` at `now`; the first matching rule wins. */
export function syncStatus(s: SyncUiState, now: number): SyncStatus {
  if (!s.ready) return { tone: "off", text: "正在读取…" };
  if (s.signedIn) {
    if (s.syncing) return { tone: "busy", text: s.total > 0 ? `同步中 ${s.done}/${s.total}` : "同步中…" };
    if (s.error !== null)
      return s.offline ? { tone: "warn", text: "离线，联网后自动同步" } : { tone: "error", text: s.error };
    if (s.pending > 0) return { tone: "warn", text: `${s.pending} 项等待上传` };
    if (s.failed > 0) return { tone: "warn", text: `${s.failed} 项没能同步` };
    if (s.lastSyncAt > 0)
      return {
        tone: "ok",
        text: `已同步 · ${now - s.lastSyncAt < JUST_NOW_MS ? "刚刚" : agoLabel(s.lastSyncAt, now)}`,
      };
    return { tone: "ok", text: "已登录，等待首次同步" };
  }
  if (s.needsLogin) return { tone: "warn", text: s.revoked ? "登录已失效，点此重新登录" : "已退出云同步" };
  return { tone: "off", text: "未开启云同步" };
}

const PLATFORM_LABELS: Readonly<Record<string, string>> = {
  android: "安卓",
  ios: "iPhone / iPad",
  desktop: "电脑",
  web: "网页",
};

export function platformLabel(platform: string): string {
  return PLATFORM_LABELS[platform] ?? platform;
}

export type DeviceIcon = "phone" | "laptop" | "globe";

export function deviceIcon(platform: string): DeviceIcon {
  return platform === "android" || platform === "ios" ? "phone" : platform === "desktop" ? "laptop" : "globe";
}

/** The host part of a server address, or the whole text when it is no address. */
export function serverHost(server: string): string {
  try {
    return new URL(server).host || server;
  } catch {
    return server;
  }
}
