// `SyncEngine`: the sync client as the rest of the program sees it. It owns the account, decides
// when a cycle runs (one at a time, behind the sync lock), turns failures into retries or stops,
// keeps the live channel (`LiveChannel`) open while the window is in front, and publishes `SyncUiState`.
import { SyncApi, systemTimers, type AccountInfo, type AuthAnswer, type Endpoint, type Timers } from "./api";
import { retryDelay } from "./backoff";
import { SyncCore, type EditorHooks, type SyncLog } from "./core";
import type { Platform } from "./device";
import { SyncError, syncMessage } from "./error";
import { KEY, asCount } from "./sync-ledger";
import { LiveChannel, type SocketFactory } from "./live";
import { DEFAULT_SERVER, normaliseServer } from "./server-address";
import type { SyncStore } from "./store-port";
import { isRecord, unreachable, type LiveMessage } from "./wire";

export const QUIET_MS = 2_500;
export const POLL_MS = 60_000;
export const BACKGROUND_CLOSE_MS = 20_000;

/** The sync account, kv "account". */
export interface SyncAccount {
  readonly server: string;
  readonly userId: string;
  readonly username: string;
  readonly deviceId: string;
  readonly token: string | null;
  readonly lastSyncAt: number;
  readonly revoked: boolean;
}

/** What the status line and the account pane show. */
export interface SyncUiState {
  readonly ready: boolean;
  readonly signedIn: boolean;
  readonly needsLogin: boolean;
  readonly revoked: boolean;
  readonly username: string;
  readonly server: string;
  readonly syncing: boolean;
  readonly done: number;
  readonly total: number;
  readonly lastSyncAt: number;
  readonly pending: number;
  readonly failed: number;
  readonly error: string | null;
  readonly offline: boolean;
  readonly live: boolean;
}

export const INITIAL_SYNC_UI: SyncUiState = {
  ready: false,
  signedIn: false,
  needsLogin: false,
  revoked: false,
  username: "",
  server: DEFAULT_SERVER,
  syncing: false,
  done: 0,
  total: 0,
  lastSyncAt: 0,
  pending: 0,
  failed: 0,
  error: null,
  offline: false,
  live: false,
};

export type CycleOutcome = "done" | "retry" | "stopped" | "not_signed_in";

/** Page lifecycle as the engine needs it; each `on…` returns its unsubscribe. */
export interface PageSignals {
  visible(): boolean;
  onVisibilityChange(listener: () => void): () => void;
  onOnline(listener: () => void): () => void;
  onPageHide(listener: () => void): () => void;
}

export interface SyncEngineOptions {
  readonly store: SyncStore;
  readonly hooks: EditorHooks;
  readonly publish: (ui: SyncUiState) => void;
  readonly api?: SyncApi;
  readonly timers?: Timers;
  readonly clock?: () => number;
  readonly page: PageSignals;
  /** Null where the platform has no WebSocket: the engine then polls. */
  readonly socket: SocketFactory | null;
  readonly deviceName: string;
  readonly platform: Platform;
  /** The server an empty address field means; the product's own server when absent. */
  readonly defaultServer?: string;
  /** The built-in welcome note, removed at sign-in to an account that already has data. */
  readonly welcome: { readonly title: string; readonly content: string } | null;
  readonly log?: SyncLog & { error(message: string, detail?: unknown): void };
}

function readAccount(v: unknown): SyncAccount | null {
  if (!isRecord(v)) return null;
  if (typeof v.server !== "string" || typeof v.userId !== "string" || typeof v.deviceId !== "string") return null;
  return {
    server: v.server,
    userId: v.userId,
    username: typeof v.username === "string" ? v.username : "",
    deviceId: v.deviceId,
    token: typeof v.token === "string" && v.token !== "" ? v.token : null,
    lastSyncAt: typeof v.lastSyncAt === "number" && Number.isFinite(v.lastSyncAt) ? v.lastSyncAt : 0,
    revoked: v.revoked === true,
  };
}

export class SyncEngine {
  readonly core: SyncCore;
  private readonly api: SyncApi;
  private readonly store: SyncStore;
  private readonly timers: Timers;
  private readonly clock: () => number;
  private readonly log: SyncLog & { error(message: string, detail?: unknown): void };
  private ui_: SyncUiState = INITIAL_SYNC_UI;
  private account: SyncAccount | null = null;
  private stopped = false;
  private started = false;
  private foreground = false;
  private unsubscribe: Array<() => void> = [];

  private lock: Promise<unknown> = Promise.resolve();
  private wanted = false;
  private pumping = false;
  private running = false;
  private changeSeen = false;
  private profileTouched = false;
  private failures = 0;
  private retryTimer: unknown = null;
  private pollTimer: unknown = null;
  private bgTimer: unknown = null;
  private quietTimer: unknown = null;

  /** The live channel; open while the window is in front and the account signed in. */
  readonly live: LiveChannel;

  constructor(private readonly opts: SyncEngineOptions) {
    this.store = opts.store;
    this.timers = opts.timers ?? systemTimers;
    this.clock = opts.clock ?? Date.now;
    this.api = opts.api ?? new SyncApi(undefined, this.timers);
    this.log = opts.log ?? { warn: (m, d) => console.warn(m, d ?? ""), error: (m, d) => console.error(m, d ?? "") };
    this.core = new SyncCore(this.store, this.api, opts.hooks, this.clock, this.log);
    this.live = new LiveChannel({
      socket: opts.socket,
      timers: this.timers,
      credentials: () => {
        const a = this.account;
        return this.stopped || a === null || a.token === null ? null : { server: a.server, token: a.token };
      },
      wanted: () => this.foreground && this.signedIn && !this.stopped,
      changed: () => this.publish(),
      message: (msg) => this.onLiveMessage(msg),
      // The server refused the token; the cycle finds out whether we were revoked.
      refused: () => this.requestSync(),
    });
  }

  get ui(): SyncUiState {
    return this.ui_;
  }

  /** What an empty server field stands for. */
  get defaultServer(): string {
    return this.opts.defaultServer ?? DEFAULT_SERVER;
  }

  private get signedIn(): boolean {
    return this.account !== null && this.account.token !== null;
  }

  // ---- status -----------------------------------------------------------------------------

  private publish(patch: Partial<SyncUiState> = {}): void {
    if (this.stopped) return;
    const a = this.account;
    this.ui_ = {
      ...this.ui_,
      ...patch,
      signedIn: a !== null && a.token !== null,
      needsLogin: a !== null && a.token === null,
      revoked: a?.revoked ?? false,
      username: a?.username ?? "",
      server: a?.server ?? this.defaultServer,
      lastSyncAt: a?.lastSyncAt ?? 0,
      live: this.live.up,
    };
    this.opts.publish(this.ui_);
  }

  private async refreshCounts(): Promise<void> {
    try {
      const c = await this.store.syncCounts();
      this.publish({ pending: c.pending, failed: c.failed });
    } catch (e) {
      this.log.error("同步出错", e);
    }
  }

  private async saveAccount(a: SyncAccount | null): Promise<void> {
    this.account = a;
    if (a === null) await this.store.delKv("account");
    else await this.store.setKv("account", a);
  }

  // ---- lifecycle --------------------------------------------------------------------------

  async start(): Promise<void> {
    if (this.started || this.stopped) return;
    this.started = true;
    try {
      this.account = readAccount(await this.store.getKv("account"));
    } catch (e) {
      // An unreadable account leaves this device signed out; the status must still settle.
      this.log.error("同步出错", e);
      this.account = null;
    }
    if (this.stopped) return;
    this.publish({ ready: true });
    await this.refreshCounts();
    const p = this.opts.page;
    this.unsubscribe.push(
      this.store.onChange((profileChanged) => this.onStoreChange(profileChanged)),
      p.onVisibilityChange(() => (p.visible() ? this.onForeground() : this.onBackground())),
      p.onOnline(() => this.onOnline()),
      p.onPageHide(() => {
        if (this.signedIn && this.ui_.pending > 0) this.requestSync();
      }),
    );
    if (p.visible()) this.onForeground();
  }

  stop(): void {
    if (this.stopped) return;
    this.stopped = true;
    this.live.close();
    for (const u of this.unsubscribe) u();
    this.unsubscribe = [];
    for (const t of [this.retryTimer, this.bgTimer, this.quietTimer]) if (t !== null) this.timers.clearTimeout(t);
    if (this.pollTimer !== null) this.timers.clearInterval(this.pollTimer);
    this.retryTimer = this.bgTimer = this.quietTimer = this.pollTimer = null;
  }

  /** Resolves once no cycle is running or queued (for tests and orderly shutdown). */
  async idle(): Promise<void> {
    for (let i = 0; i < 1000 && (this.pumping || this.wanted); i++) {
      await this.lock;
      // Real time, not the injected timers: the database needs its own turns to finish.
      await new Promise<void>((r) => globalThis.setTimeout(r, 0));
    }
  }

  private onStoreChange(profileChanged: boolean): void {
    if (this.running) this.changeSeen = true;
    if (this.stopped) return;
    // A profile change is pushed by comparison with its base, so no ledger count shows it.
    if (profileChanged) this.profileTouched = true;
    if (this.quietTimer !== null) this.timers.clearTimeout(this.quietTimer);
    this.quietTimer = this.timers.setTimeout(() => {
      this.quietTimer = null;
      void this.refreshCounts().then(() => {
        const touched = this.profileTouched;
        this.profileTouched = false;
        if (this.signedIn && !this.running && (this.ui_.pending > 0 || touched)) this.requestSync();
      });
    }, QUIET_MS);
  }

  private onForeground(): void {
    this.foreground = true;
    if (this.bgTimer !== null) this.timers.clearTimeout(this.bgTimer);
    this.bgTimer = null;
    if (!this.signedIn) return;
    this.requestSync();
    this.live.open();
    if (this.pollTimer !== null) this.timers.clearInterval(this.pollTimer);
    this.pollTimer = this.timers.setInterval(() => {
      // A waiting retry owns the next attempt; polling over it would break the back-off.
      if (!this.live.up && this.retryTimer === null) this.requestSync();
    }, POLL_MS);
  }

  private onBackground(): void {
    this.foreground = false;
    if (this.pollTimer !== null) this.timers.clearInterval(this.pollTimer);
    this.pollTimer = null;
    this.cancelRetry();
    if (!this.signedIn) return;
    if (this.ui_.pending > 0) this.requestSync();
    if (this.bgTimer !== null) this.timers.clearTimeout(this.bgTimer);
    this.bgTimer = this.timers.setTimeout(() => {
      this.bgTimer = null;
      if (!this.foreground) this.live.close();
    }, BACKGROUND_CLOSE_MS);
  }

  private onOnline(): void {
    if (!this.signedIn || (this.ui_.error === null && this.failures === 0)) return;
    this.failures = 0;
    this.cancelRetry();
    this.requestSync();
    if (this.foreground) this.live.open();
  }

  // ---- scheduling -------------------------------------------------------------------------

  /** Runs `task` after every earlier locked task has finished, whatever its result. */
  private locked<T>(task: () => Promise<T>): Promise<T> {
    const run = this.lock.then(task, task);
    this.lock = run.catch(() => undefined);
    return run;
  }

  requestSync(): void {
    if (this.stopped || !this.signedIn) return;
    this.wanted = true;
    if (!this.pumping) void this.pump();
  }

  syncNow(): void {
    this.failures = 0;
    this.cancelRetry();
    this.requestSync();
  }

  async noteSettled(): Promise<void> {
    if (!this.signedIn || this.stopped) return;
    const released = await this.locked(() => this.core.releaseRewind()).catch((e: unknown) => {
      this.log.error("同步出错", e);
      return false;
    });
    if (released) this.requestSync();
  }

  private async pump(): Promise<void> {
    this.pumping = true;
    try {
      while (this.wanted && !this.stopped) {
        this.wanted = false;
        const before = this.ui_.pending;
        const outcome = await this.locked(() => this.runCycle());
        switch (outcome) {
          case "done": {
            this.failures = 0;
            await this.refreshCounts();
            // Follow up at once while the queue shrinks or the user kept writing; a queue that
            // does not move waits for the next trigger instead of spinning.
            if (this.ui_.pending > 0 && (this.ui_.pending < before || this.changeSeen)) this.wanted = true;
            break;
          }
          case "retry":
            break;
          case "stopped":
          case "not_signed_in":
            break;
        }
      }
    } finally {
      this.pumping = false;
    }
  }

  private cancelRetry(): void {
    if (this.retryTimer !== null) this.timers.clearTimeout(this.retryTimer);
    this.retryTimer = null;
  }

  private scheduleRetry(e: SyncError | null): void {
    this.failures++;
    this.cancelRetry();
    if (!this.foreground || this.stopped) return;
    const delay = retryDelay(this.failures, e?.code === "rate_limited", e?.retryAfter ?? 0);
    this.retryTimer = this.timers.setTimeout(() => {
      this.retryTimer = null;
      this.requestSync();
    }, delay);
  }

  /** The failure count and pending retry delay, for the status pane and tests. */
  get retryState(): { failures: number; scheduled: boolean } {
    return { failures: this.failures, scheduled: this.retryTimer !== null };
  }

  private async runCycle(): Promise<CycleOutcome> {
    const acct = this.account;
    if (this.stopped || acct === null || acct.token === null) return "not_signed_in";
    const token = acct.token;
    this.running = true;
    this.changeSeen = false;
    this.publish({ syncing: true, done: 0, total: 0, error: null, offline: false });
    const ctx = { endpoint: { server: acct.server, token }, deviceId: acct.deviceId, epoch: null };
    try {
      await this.core.cycle(ctx, (done, total) => {
        if (this.account?.token === token) this.publish({ syncing: true, done, total });
      });
      if (this.account?.token !== token || this.account === null) {
        this.publish({ syncing: false });
        return "stopped";
      }
      await this.saveAccount({ ...this.account, lastSyncAt: this.clock() });
      this.publish({ syncing: false, done: 0, total: 0, error: null, offline: false });
      return "done";
    } catch (e) {
      if (this.account?.token !== token) {
        this.publish({ syncing: false });
        return "stopped";
      }
      return await this.failed(e);
    } finally {
      this.running = false;
      await this.refreshCounts();
    }
  }

  private async failed(e: unknown): Promise<CycleOutcome> {
    const done = { syncing: false, done: 0, total: 0 };
    if (!(e instanceof SyncError)) {
      this.log.error("同步出错", e);
      this.publish({ ...done, error: syncMessage(e), offline: false });
      this.scheduleRetry(null);
      return "retry";
    }
    this.log.warn(`同步失败：${e.code} ${e.message}`);
    const message = syncMessage(e);
    switch (e.code) {
      case "unauthorized":
        await this.markRevoked();
        this.publish({ ...done, error: message, offline: false });
        return "stopped";
      case "quota_exceeded":
        this.publish({ ...done, error: message, offline: false });
        return "stopped";
      case "rate_limited":
        this.publish({ ...done, error: message, offline: false });
        this.scheduleRetry(e);
        return "retry";
      case "network":
      case "timeout":
        this.publish({ ...done, error: message, offline: true });
        this.scheduleRetry(e);
        return "retry";
      default:
        this.publish({ ...done, error: message, offline: false });
        if (e.transient) {
          this.scheduleRetry(e);
          return "retry";
        }
        return "stopped";
    }
  }

  // ---- account ----------------------------------------------------------------------------

  private endpoint(): Endpoint {
    const a = this.account;
    if (a === null || a.token === null) throw new SyncError("not_signed_in");
    return { server: a.server, token: a.token };
  }

  /** Runs an account call; an "unauthorized" answer revokes the account before the caller hears of it. */
  private async authed<T>(run: (ep: Endpoint) => Promise<T>): Promise<T> {
    const ep = this.endpoint();
    try {
      return await run(ep);
    } catch (e) {
      if (e instanceof SyncError && e.code === "unauthorized" && this.account?.token === ep.token)
        await this.markRevoked();
      throw e;
    }
  }

  async signIn(
    serverInput: string,
    username: string,
    password: string,
    inviteCode: string,
    register: boolean,
  ): Promise<void> {
    const server = normaliseServer(serverInput, this.defaultServer);
    const name = username.trim();
    const prev = this.account;
    const continuing =
      prev !== null && prev.server === server && prev.username.trim().toLowerCase() === name.toLowerCase();
    const ep: Endpoint = { server, token: null };
    const base = { username: name, password, device_name: this.opts.deviceName, platform: this.opts.platform };
    const req = continuing ? { ...base, device_id: prev.deviceId } : base;
    const ans: AuthAnswer = register
      ? await this.api.register(ep, { ...req, invite_code: inviteCode.trim() })
      : await this.api.login(ep, req);
    await this.locked(async () => {
      if (await this.core.ledgerMatches(ans.user_id, server, ans.epoch)) return;
      if (!register && this.opts.welcome !== null) {
        try {
          const st = await this.api.state({ server, token: ans.token });
          if (st.objects > 0) await this.core.dropUntouchedWelcome(this.opts.welcome.title, this.opts.welcome.content);
        } catch {
          // Keeping the welcome note is harmless; signing in must not fail over it.
        }
      }
      await this.core.reset(ans.user_id, server, ans.epoch);
    });
    this.live.close();
    await this.saveAccount({
      server,
      userId: ans.user_id,
      username: ans.username || name,
      deviceId: ans.device_id,
      token: ans.token,
      lastSyncAt: continuing ? prev.lastSyncAt : 0,
      revoked: false,
    });
    this.failures = 0;
    this.cancelRetry();
    this.publish({ syncing: false, done: 0, total: 0, error: null, offline: false });
    this.requestSync();
    if (this.opts.page.visible()) this.onForeground();
  }

  async signOut(): Promise<void> {
    const a = this.account;
    if (a === null) return;
    this.live.close();
    this.cancelRetry();
    if (this.pollTimer !== null) this.timers.clearInterval(this.pollTimer);
    this.pollTimer = null;
    await this.saveAccount({ ...a, token: null, revoked: false });
    if (a.token !== null) {
      try {
        await this.api.logout({ server: a.server, token: a.token });
      } catch {
        // The token is forgotten here either way; the server drops it when it expires or is revoked.
      }
    }
    this.publish({ syncing: false, done: 0, total: 0, error: null, offline: false });
  }

  async markRevoked(): Promise<void> {
    const a = this.account;
    this.live.close();
    this.cancelRetry();
    if (a === null) return;
    await this.saveAccount({ ...a, token: null, revoked: true });
    this.publish();
  }

  async deleteAccount(password: string): Promise<void> {
    await this.authed((ep) => this.api.deleteAccount(ep, password));
    this.live.close();
    this.cancelRetry();
    await this.locked(async () => {
      await this.core.forgetEverything();
      await this.saveAccount(null);
    });
    this.publish({ syncing: false, done: 0, total: 0, error: null, offline: false });
    await this.refreshCounts();
  }

  accountInfo(): Promise<AccountInfo> {
    return this.authed((ep) => this.api.accountInfo(ep));
  }

  revokeDevice(deviceId: string): Promise<void> {
    return this.authed((ep) => this.api.revokeDevice(ep, deviceId));
  }

  changePassword(oldPassword: string, newPassword: string, revokeOthers: boolean): Promise<void> {
    return this.authed((ep) => this.api.changePassword(ep, oldPassword, newPassword, revokeOthers));
  }

  // ---- live channel -----------------------------------------------------------------------

  private async onLiveMessage(msg: LiveMessage): Promise<void> {
    switch (msg.t) {
      case "seq":
        this.requestSync();
        return;
      case "hello": {
        const cursor = asCount(await this.store.getKv(KEY.cursor));
        if (msg.headSeq > cursor) this.requestSync();
        return;
      }
      case "revoked":
        await this.markRevoked();
        return;
      default:
        return unreachable(msg);
    }
  }
}
