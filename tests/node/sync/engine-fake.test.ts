// SyncEngine's scheduling and failure rules, with a scripted server and timers moved by hand.
import { afterEach, describe, expect, it } from "vitest";
import { SyncEngine, type PageSignals, type SyncUiState } from "../../../core/sync/engine";
import { SyncApi } from "../../../core/sync/api";
import { Device } from "./device";
import { FakeServer } from "./fake-server";
import { ManualTimers } from "./manual-timers";

const cleanups: Array<() => void> = [];
afterEach(() => {
  for (const c of cleanups.splice(0)) c();
});

class Page implements PageSignals {
  shown = true;
  readonly vis = new Set<() => void>();
  readonly online = new Set<() => void>();
  visible = () => this.shown;
  onVisibilityChange = (l: () => void) => (this.vis.add(l), () => void this.vis.delete(l));
  onOnline = (l: () => void) => (this.online.add(l), () => void this.online.delete(l));
  onPageHide = () => () => {};
  set(shown: boolean): void {
    this.shown = shown;
    for (const l of this.vis) l();
  }
}

async function rig() {
  const fake = new FakeServer();
  const hold: { gate: Promise<void> | null } = { gate: null };
  const exchange: typeof fake.exchange = async (url, init) => {
    if (hold.gate) await hold.gate;
    return fake.exchange(url, init);
  };
  const timers = new ManualTimers();
  const dev = await Device.create("e", { exchange: fake.exchange, timers });
  const page = new Page();
  const states: SyncUiState[] = [];
  const engine = new SyncEngine({
    store: dev.store,
    hooks: { editorState: () => "closed", anyDirty: () => false },
    publish: (s) => states.push(s),
    api: new SyncApi(exchange, timers),
    timers,
    page,
    socket: null,
    deviceName: "e",
    platform: "web",
    welcome: null,
    log: { warn: () => {}, error: () => {} },
  });
  cleanups.push(() => {
    engine.stop();
    dev.close();
  });
  await engine.start();
  await engine.signIn("http://127.0.0.1:1", "alice", "password-1234", "", true);
  await engine.idle();
  return { fake, timers, dev, page, engine, states, hold };
}

/** One-shot timers other than the quiet timer and the background close: the retry, if any. */
const retries = (t: ManualTimers) => t.waiting().filter((ms) => ms !== 2_500 && ms !== 20_000);

function failWith(fake: FakeServer, status: number, body: string, headers: Record<string, string> = {}) {
  fake.hooks.intercept = (path) => (path === "/v1/sync/pull" ? { status, text: body, headers } : undefined);
}

describe("engine failure rules", () => {
  it("five failures in a row wait 15, 30, 60, 120 and 240 s; syncNow starts over", async () => {
    const { fake, timers, engine } = await rig();
    failWith(fake, 503, "");
    const waits: number[] = [];
    engine.syncNow();
    for (let i = 0; i < 5; i++) {
      await engine.idle();
      const w = retries(timers);
      expect(w).toHaveLength(1);
      waits.push(w[0]);
      timers.advance(w[0]);
    }
    expect(waits).toEqual([15_000, 30_000, 60_000, 120_000, 240_000]);
    await engine.idle();
    engine.syncNow();
    await engine.idle();
    expect(retries(timers)).toEqual([15_000]);
    expect(engine.ui).toMatchObject({ error: "服务器出了点问题，稍后会自动重试", offline: false, syncing: false });
  });

  const cases: Array<
    [string, number, string, Record<string, string>, { error: string; offline: boolean; wait: number | null }]
  > = [
    [
      "rate limited with Retry-After 120",
      429,
      "",
      { "Retry-After": "120" },
      { error: "尝试次数太多，请稍后再试", offline: false, wait: 120_000 },
    ],
    [
      "rate limited without Retry-After",
      429,
      "",
      {},
      { error: "尝试次数太多，请稍后再试", offline: false, wait: 30_000 },
    ],
    [
      "quota exceeded",
      413,
      '{"error":{"code":"quota_exceeded"}}',
      {},
      { error: "云端存储空间已满，清理一些内容后再同步", offline: false, wait: null },
    ],
    [
      "a plain client error",
      400,
      '{"error":{"code":"bad_request","message":"坏请求"}}',
      {},
      { error: "坏请求", offline: false, wait: null },
    ],
  ];
  it.each(cases)("%s", async (_n, status, body, headers, want) => {
    const { fake, timers, engine } = await rig();
    failWith(fake, status, body, headers);
    engine.syncNow();
    await engine.idle();
    expect(engine.ui).toMatchObject({ error: want.error, offline: want.offline });
    const w = retries(timers);
    expect(w).toEqual(want.wait === null ? [] : [want.wait]);
  });

  it("a network failure shows offline; the online event retries at once", async () => {
    const { fake, timers, engine, page } = await rig();
    fake.hooks.intercept = () => {
      throw new TypeError("fetch failed");
    };
    engine.syncNow();
    await engine.idle();
    expect(engine.ui).toMatchObject({ error: "连不上服务器，请检查网络", offline: true });
    fake.hooks = {};
    for (const l of page.online) l();
    await engine.idle();
    expect(engine.ui).toMatchObject({ error: null, offline: false });
    expect(retries(timers)).toEqual([]);
  });

  it("epoch_mismatch after three resets is shown with its code and not retried by timer", async () => {
    const { fake, timers, engine } = await rig();
    fake.hooks.intercept = (path) => {
      if (path === "/v1/sync/pull") fake.resetEpoch();
      return undefined;
    };
    engine.syncNow();
    await engine.idle();
    expect(engine.ui.error).toBe("同步出错了（epoch_mismatch）");
    expect(retries(timers)).toEqual([]);
  });

  it("in the background no retry timer runs; coming back syncs at once", async () => {
    const { fake, timers, engine, page } = await rig();
    page.set(false);
    failWith(fake, 503, "");
    engine.syncNow();
    await engine.idle();
    expect(retries(timers)).toEqual([]);
    fake.hooks = {};
    page.set(true);
    await engine.idle();
    expect(engine.ui.error).toBeNull();
  });

  it("an unauthorized answer revokes the account", async () => {
    const { fake, engine, dev } = await rig();
    failWith(fake, 401, "");
    engine.syncNow();
    await engine.idle();
    expect(engine.ui).toMatchObject({ signedIn: false, revoked: true, error: "登录已失效，请重新登录" });
    expect(await dev.repo.getKv("account")).toMatchObject({ token: null, revoked: true });
  });

  it("signing out while a cycle runs publishes only that it stopped and keeps lastSyncAt", async () => {
    const { engine, dev, hold } = await rig();
    const before = (await dev.repo.getKv("account")) as { lastSyncAt: number };
    let release: () => void = () => {};
    hold.gate = new Promise<void>((r) => (release = r));
    await dev.repo.createNote({ content: "x" });
    engine.syncNow();
    await new Promise((r) => setTimeout(r, 20));
    expect(engine.ui.syncing).toBe(true);
    const out = engine.signOut();
    release();
    await out;
    await engine.idle();
    expect(engine.ui).toMatchObject({ signedIn: false, needsLogin: true, syncing: false, error: null });
    expect(((await dev.repo.getKv("account")) as { lastSyncAt: number }).lastSyncAt).toBe(before.lastSyncAt);
  });

  it("a local change asks for a cycle after 2.5 s of quiet", async () => {
    const { fake, timers, engine, dev } = await rig();
    const pushes = () => fake.requests.filter((r) => r.path === "/v1/sync/push").length;
    const before = pushes();
    await dev.repo.createNote({ content: "quiet" });
    timers.advance(2_499);
    await engine.idle();
    expect(pushes()).toBe(before);
    timers.advance(1);
    await new Promise((r) => setTimeout(r, 50));
    await engine.idle();
    expect(pushes()).toBe(before + 1);
    expect(engine.ui.pending).toBe(0);
  });
});
