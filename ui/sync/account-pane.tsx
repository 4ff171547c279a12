// The account pane of the "云同步" tab: account, status, cloud usage, devices and account actions.

import type { JSX } from "preact";
import { useEffect, useState } from "preact/hooks";
import {
  agoLabel,
  formatBytes,
  syncMessage,
  type AccountInfo,
  type DeviceInfo,
  type SyncEngine,
} from "../../core/index";
import { useAppState } from "../app/index";
import { Button, confirmDialog, Icon, showToast } from "../toolkit/index";
import { openDeleteDialog, openPasswordDialog } from "./account-dialogs";
import { deviceIcon, platformLabel, serverHost } from "./status";
import { ToneIcon, useSyncStatus } from "./status-views";

type Loaded = { info: AccountInfo } | { error: string } | null;

function Usage({ loaded }: { loaded: Loaded }): JSX.Element {
  if (loaded === null) return <span class="spinner" role="status" aria-label="正在读取" />;
  if ("error" in loaded) return <p class="notice is-error">{loaded.error}</p>;
  const u = loaded.info.usage;
  const share = u.blob_quota_bytes > 0 ? Math.min(100, (u.blob_bytes / u.blob_quota_bytes) * 100) : 0;
  return (
    <>
      <p>{`${u.notes} 篇笔记 · ${u.folders} 个文件夹 · ${u.blob_count} 张图片`}</p>
      <p>{`${formatBytes(u.blob_bytes)} / ${formatBytes(u.blob_quota_bytes)}`}</p>
      <div
        class="usage-bar"
        role="meter"
        aria-label="图片存储用量"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={Math.round(share)}
      >
        <span style={{ width: `${share}%` }} />
      </div>
    </>
  );
}

function DeviceRow({ d, now, onRevoke }: { d: DeviceInfo; now: number; onRevoke: () => void }): JSX.Element {
  const name = d.name === "" ? "未命名设备" : d.name;
  return (
    <li class="device-row">
      <Icon name={deviceIcon(d.platform)} />
      <div class="device-text">
        <div>
          {name}
          {d.current && <span class="chip">这台设备</span>}
        </div>
        <div class="device-meta">{`${platformLabel(d.platform)} · 最近活动 ${agoLabel(d.last_seen_at, now)}`}</div>
      </div>
      {!d.current && (
        <Button size="sm" label={`让「${name}」退出`} onClick={onRevoke}>
          退出
        </Button>
      )}
    </li>
  );
}

export function AccountPane({ engine }: { engine: SyncEngine }): JSX.Element {
  const sync = useAppState((s) => s.sync);
  const status = useSyncStatus();
  const [loaded, setLoaded] = useState<Loaded>(null);
  const [round, setRound] = useState(0);

  useEffect(() => {
    let live = true;
    engine.accountInfo().then(
      (info) => live && setLoaded({ info }),
      (err: unknown) => live && setLoaded({ error: syncMessage(err) }),
    );
    return () => void (live = false);
  }, [engine, sync.lastSyncAt, round]);

  const revoke = async (d: DeviceInfo) => {
    const name = d.name === "" ? "未命名设备" : d.name;
    const ok = await confirmDialog({
      title: `让「${name}」退出登录？`,
      text: "那台设备上的笔记会保留，但需要重新登录才能继续同步。",
      confirm: "退出登录",
      danger: true,
    });
    if (!ok) return;
    try {
      await engine.revokeDevice(d.device_id);
      showToast("已让这台设备退出登录", { tone: "success" });
      setRound((n) => n + 1);
    } catch (err) {
      showToast(syncMessage(err), { tone: "error" });
    }
  };
  const signOut = async () => {
    const ok = await confirmDialog({
      title: "退出云同步？",
      text: "这台设备上的笔记和同步进度都会保留；再登录同一个账号会接着同步。",
      confirm: "退出",
    });
    if (ok) await engine.signOut();
  };
  const errorLine = sync.error !== null && !sync.offline ? sync.error : null;
  const now = Date.now();

  return (
    <div class="sync-account">
      <section class="sync-card account-card">
        <span class="avatar" aria-hidden="true">
          {(sync.username[0] ?? "?").toUpperCase()}
        </span>
        <div class="account-text">
          <div class="account-name">{sync.username}</div>
          <div class="account-server">{serverHost(sync.server)}</div>
        </div>
        <Button disabled={sync.syncing} onClick={() => engine.syncNow()}>
          {sync.syncing ? "同步中…" : "立即同步"}
        </Button>
      </section>
      <section class={`sync-card status-card tone-${status.tone}`} aria-live="polite">
        <div class="status-line">
          <span class={`status-dot tone-${status.tone}`} aria-hidden="true" />
          <ToneIcon tone={status.tone} />
          <span class="status-text">{status.text}</span>
          {sync.live && <span class="chip">实时连接中</span>}
        </div>
        {sync.syncing && sync.total > 0 && <progress aria-label="同步进度" max={sync.total} value={sync.done} />}
        {errorLine !== null && <p class="notice is-error">{errorLine}</p>}
        {sync.failed > 0 && <p>{`有 ${sync.failed} 项被服务器拒绝了（内容太大等），改动它们之后会重新尝试。`}</p>}
      </section>
      <section class="sync-card">
        <h4>云端用量</h4>
        <Usage loaded={loaded} />
      </section>
      <section class="sync-card">
        <h4>已登录的设备</h4>
        {loaded !== null && "info" in loaded && (
          <ul class="device-list">
            {loaded.info.devices.map((d) => (
              <DeviceRow key={d.device_id} d={d} now={now} onRevoke={() => void revoke(d)} />
            ))}
          </ul>
        )}
      </section>
      <div class="account-actions">
        <Button onClick={() => openPasswordDialog(engine)}>修改密码</Button>
        <Button onClick={() => void signOut()}>退出登录</Button>
        <Button variant="danger" class="push-end" onClick={() => openDeleteDialog(engine)}>
          删除云端账号
        </Button>
      </div>
      <p class="privacy-note">
        笔记内容在服务器上是明文保存的（传输加密，但不是端到端加密）。云同步不等于备份：一台设备上删除的内容，其他设备上也会消失，建议定期在「数据」里导出一份。
      </p>
    </div>
  );
}
