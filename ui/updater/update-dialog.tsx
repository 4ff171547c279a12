// The update dialog (ask, download, install, done), the manual check and the automatic one's
// toast. At most one dialog and one check at a time.

import type { JSX } from "preact";
import "./updater.css";
import { useState } from "preact/hooks";
import { formatBytes } from "../../core/index";
import { APP_VERSION, appStore, flushAllWithin, type Host } from "../app/index";
import { Button, Dialog, ModalStack, SettingsRow, showToast } from "../toolkit/index";
import { checkForUpdate, scheduleAutoCheck, type Offer } from "./updater";

/** How long the relaunch waits for unsaved text to be stored. */
export const SAVE_BEFORE_RELAUNCH_MS = 3_000;
export const ANNOUNCE_MS = 20_000;

type Phase =
  { kind: "ask" } | { kind: "download"; done: number; total: number } | { kind: "install" } | { kind: "done" };

let dialogOpen = false;
let checking = false;

function Progress({ done, total }: { done: number; total: number }): JSX.Element {
  const known = total > 0;
  const pct = known ? Math.min(100, Math.round((done / total) * 100)) : 0;
  return (
    <>
      <div
        class={`update-bar${known ? "" : " is-indeterminate"}`}
        role="progressbar"
        aria-label="下载进度"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={known ? pct : undefined}
      >
        <span style={known ? { width: `${pct}%` } : undefined} />
      </div>
      <p>{known ? `${formatBytes(done)} / ${formatBytes(total)}` : `已下载 ${formatBytes(done)}`}</p>
    </>
  );
}

function UpdateDialog({ offer, host, close }: { offer: Offer; host: Host; close: () => void }): JSX.Element {
  const [phase, setPhase] = useState<Phase>({ kind: "ask" });
  const later = () => {
    appStore.updateSettings({ skippedUpdate: offer.version });
    close();
  };
  const update = async () => {
    setPhase({ kind: "download", done: 0, total: 0 });
    try {
      await offer.install((done, total) => setPhase({ kind: "download", done, total }));
      setPhase({ kind: "install" });
      await flushAllWithin(SAVE_BEFORE_RELAUNCH_MS).catch(() => {});
      await host.process?.relaunch();
      setPhase({ kind: "done" });
    } catch (err) {
      console.error("更新失败", err);
      setPhase({ kind: "ask" });
      showToast("更新没有成功，请检查网络后重试", { tone: "error" });
    }
  };
  switch (phase.kind) {
    case "ask":
      return (
        <Dialog
          title={`发现新版本 ${offer.version}`}
          size="sm"
          onClose={later}
          footer={
            <>
              <Button variant="ghost" onClick={later}>
                以后再说
              </Button>
              <Button variant="primary" onClick={() => void update()}>
                立即更新
              </Button>
            </>
          }
        >
          <p>{`当前是 ${APP_VERSION}。下载完成后会自动重启，没存下来的字会先保存好。`}</p>
          {offer.notes !== "" && <pre class="release-notes">{offer.notes}</pre>}
        </Dialog>
      );
    case "download":
      return (
        <Dialog title="正在下载更新" size="sm" persistent onClose={() => {}}>
          <Progress done={phase.done} total={phase.total} />
        </Dialog>
      );
    case "install":
      return (
        <Dialog title="正在安装" size="sm" persistent onClose={() => {}}>
          <p>正在安装，马上重启…</p>
        </Dialog>
      );
    case "done":
      return (
        <Dialog
          title="更新已安装"
          size="sm"
          onClose={close}
          footer={
            <Button variant="primary" onClick={close}>
              好的
            </Button>
          }
        >
          <p>新版本已经装好，重新打开应用就能用上。</p>
        </Dialog>
      );
  }
}

export function openUpdateDialog(offer: Offer, host: Host): void {
  if (dialogOpen) return;
  dialogOpen = true;
  void ModalStack.open<void>((close) => <UpdateDialog offer={offer} host={host} close={() => close()} />).finally(
    () => (dialogOpen = false),
  );
}

/** The manual check: opens the dialog for any offer, even a skipped version. */
export async function checkNow(host: Host): Promise<void> {
  if (checking || dialogOpen || host.updater === null) return;
  checking = true;
  try {
    const offer = await checkForUpdate(host.updater);
    appStore.updateSettings({ lastUpdateCheck: Date.now() });
    if (offer !== null) openUpdateDialog(offer, host);
    else showToast(`已经是最新版本（${APP_VERSION}）`);
  } catch (err) {
    console.error("检查更新失败", err);
    showToast("没能检查更新，请确认网络连接后再试", { tone: "error" });
  } finally {
    checking = false;
  }
}

export function startUpdateChecks(host: Host): void {
  const updater = host.updater;
  if (updater === null) return;
  scheduleAutoCheck({
    now: Date.now,
    setTimeout: (run, ms) => setTimeout(run, ms),
    setInterval: (run, ms) => setInterval(run, ms),
    settings: () => appStore.get().settings,
    checked: (at) => appStore.updateSettings({ lastUpdateCheck: at }),
    busy: () => checking || dialogOpen,
    check: async () => {
      checking = true;
      try {
        return await checkForUpdate(updater);
      } finally {
        checking = false;
      }
    },
    announce: (offer) =>
      showToast(`发现新版本 ${offer.version}`, {
        duration: ANNOUNCE_MS,
        action: { label: "查看", run: () => openUpdateDialog(offer, host) },
      }),
  });
}

/** The about pane's row "检查更新". */
export function UpdateRows({ host }: { host: Host }): JSX.Element {
  const [busy, setBusy] = useState(false);
  return (
    <SettingsRow title="检查更新" description={`当前版本 ${APP_VERSION}`}>
      <Button
        busy={busy}
        onClick={() => {
          setBusy(true);
          void checkNow(host).finally(() => setBusy(false));
        }}
      >
        检查更新
      </Button>
    </SettingsRow>
  );
}
