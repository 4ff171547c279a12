// The three places the sync status shows outside the settings: the sidebar chip, the narrow
// layout's dot and the banner above the list of all notes.

import type { JSX } from "preact";
import "./sync.css";
import { useEffect, useState } from "preact/hooks";
import { registry, safeStorage, useAppState, useServices } from "../app/index";
import * as slots from "../app/slots";
import { Button, Icon, IconButton, type IconName } from "../toolkit/index";
import { SYNC_TAB_ID } from "./palette-commands";
import { CLOCK_TICK_MS, syncStatus, type SyncStatus, type SyncTone } from "./status";

export const BANNER_DISMISSED_KEY = "tb.syncBannerDismissed";

const TONE_ICONS: Readonly<Record<SyncTone, IconName>> = {
  ok: "cloudCheck",
  busy: "syncArrows",
  warn: "cloudOff",
  error: "cloudAlert",
  off: "cloud",
};

export function ToneIcon({ tone, size = 16 }: { tone: SyncTone; size?: number }): JSX.Element {
  return <Icon name={TONE_ICONS[tone]} size={size} class={`tone-${tone}${tone === "busy" ? " spin" : ""}`} />;
}

/** The current status, redrawn as time passes so "刚刚" turns into minutes. */
export function useSyncStatus(): SyncStatus {
  const sync = useAppState((s) => s.sync);
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    const t = setInterval(() => setNow(Date.now()), CLOCK_TICK_MS);
    return () => clearInterval(t);
  }, []);
  return syncStatus(sync, Math.max(now, sync.lastSyncAt));
}

export function openSyncTab(): void {
  registry.get(slots.openSettings)?.(SYNC_TAB_ID);
}

export function SyncChip({ onNavigate }: { onNavigate: () => void }): JSX.Element {
  const status = useSyncStatus();
  const sync = useAppState((s) => s.sync);
  const services = useServices();
  return (
    <div class={`sync-chip tone-${status.tone}`}>
      <button
        type="button"
        class="sync-chip-main"
        title="云同步设置"
        onClick={() => {
          onNavigate();
          openSyncTab();
        }}
      >
        <ToneIcon tone={status.tone} />
        <span class="sync-chip-text">{status.text}</span>
      </button>
      {sync.signedIn && (
        <span class={sync.syncing ? "spinning" : ""}>
          <IconButton
            label="立即同步"
            icon="syncArrows"
            size={15}
            disabled={sync.syncing}
            onClick={() => services.sync()?.syncNow()}
          />
        </span>
      )}
    </div>
  );
}

export function SyncDot(): JSX.Element {
  const status = useSyncStatus();
  return (
    <button
      type="button"
      class={`icon-btn sync-dot tone-${status.tone}`}
      title={status.text}
      aria-label={`云同步：${status.text}`}
      onClick={openSyncTab}
    >
      <ToneIcon tone={status.tone} size={18} />
    </button>
  );
}

export function SyncBanner(): JSX.Element | null {
  const sync = useAppState((s) => s.sync);
  const [dismissed, setDismissed] = useState(() => safeStorage()?.getItem(BANNER_DISMISSED_KEY) === "1");
  if (!sync.ready) return null;
  if (sync.needsLogin)
    return (
      <section class="sync-banner is-warn" aria-label="云同步">
        <div class="sync-banner-text">
          <h3>{sync.revoked ? "云同步的登录已失效" : "云同步已退出登录"}</h3>
          <p>本机的笔记都在，重新登录后会接着同步。</p>
        </div>
        <Button variant="primary" size="sm" onClick={openSyncTab}>
          重新登录
        </Button>
      </section>
    );
  if (sync.signedIn || dismissed) return null;
  return (
    <section class="sync-banner" aria-label="云同步">
      <div class="sync-banner-text">
        <h3>开启云同步</h3>
        <p>手机、电脑、网页上的笔记保持一致，离线写的也不会丢。</p>
      </div>
      <Button variant="primary" size="sm" onClick={openSyncTab}>
        去开启
      </Button>
      <IconButton
        label="不再提示"
        icon="close"
        size={15}
        onClick={() => {
          safeStorage()?.setItem(BANNER_DISMISSED_KEY, "1");
          setDismissed(true);
        }}
      />
    </section>
  );
}
