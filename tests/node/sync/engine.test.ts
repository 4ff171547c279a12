// SyncEngine with its live channel against the real tamblor-server.
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import WebSocket from "ws";
import { systemTimers, type Timers } from "../../../core/sync/api";
import { SyncEngine, type PageSignals, type SyncUiState } from "../../../core/sync/engine";
import type { LiveSocket } from "../../../core/sync/live";
import { Device } from "./device";
import { ManualTimers } from "./manual-timers";
import { TestServer, freePort } from "./server";

let server: TestServer;
const cleanups: Array<() => void> = [];
let userNo = 0;

beforeAll(async () => {
  server = await TestServer.start();
});
afterAll(async () => {
  await server?.stop();
});
afterEach(() => {
  for (const c of cleanups.splice(0)) c();
});

const WELCOME = { title: "欢迎使用", content: "这是你的第一条笔记。" };

class Page implements PageSignals {
  shown = true;
  private readonly vis = new Set<() => void>();
  visible(): boolean {
    return this.shown;
  }
  onVisibilityChange(l: () => void): () => void {
    this.vis.add(l);
    return () => this.vis.delete(l);
  }
  onOnline(): () => void {
    return () => {};
  }
  onPageHide(): () => void {
    return () => {};
  }
  set(shown: boolean): void {
    this.shown = shown;
    for (const l of this.vis) l();
  }
}

interface Rig {
  dev: Device;
  engine: SyncEngine;
  states: SyncUiState[];
  sockets: WebSocket[];
  page: Page;
  refuse: boolean;
}

async function rig(name: string, timers: Timers = systemTimers): Promise<Rig> {
  const dev = await Device.create(name);
  const states: SyncUiState[] = [];
  const sockets: WebSocket[] = [];
  const page = new Page();
  const deadPort = await freePort();
  const r = { refuse: false };
  const engine = new SyncEngine({
    store: dev.store,
    hooks: { editorState: () => "closed", anyDirty: () => false },
    publish: (s) => states.push(s),
    timers,
    page,
    socket: (url, protocols) => {
      const ws = new WebSocket(r.refuse ? `ws://127.0.0.1:${deadPort}/v1/ws` : url, protocols);
      sockets.push(ws);
      return ws as unknown as LiveSocket;
    },
    deviceName: name,
    platform: "web",
    welcome: WELCOME,
    log: { warn: () => {}, error: () => {} },
  });
  cleanups.push(() => {
    engine.stop();
    for (const s of sockets) s.terminate();
    dev.close();
  });
  await engine.start();
  return Object.assign(r, { dev, engine, states, sockets, page });
}

async function until(cond: () => boolean | Promise<boolean>, what: string, ms = 8_000): Promise<void> {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await cond()) return;
    await new Promise((r) => setTimeout(r, 20));
  }
  throw new Error(`timed out waiting for ${what}`);
}

describe("account operations", () => {
  it("signing in to an account with data removes the untouched welcome note, and pushes no deletion", async () => {
    const user = `eng${++userNo}`;
    const a = await rig("a");
    await a.engine.signIn(server.url, user, "password-1234", "", true);
    await a.dev.repo.createNote({ content: "A's note" });
    a.engine.syncNow();
    await until(async () => (await a.dev.repo.syncCounts()).pending === 0 && !a.engine.ui.syncing, "A pushed");

    const b = await rig("b");
    const welcome = await b.dev.repo.createNote(WELCOME);
    const touched = await b.dev.repo.createNote({ title: "kept", content: "mine" });
    await b.engine.signIn(server.url, ` ${user.toUpperCase()} `, "password-1234", "", false);
    await until(async () => (await b.dev.notes()).length === 2 && !b.engine.ui.syncing, "B synced");
    const ids = (await b.dev.notes()).map((n) => n.id);
    expect(ids).not.toContain(welcome.id);
    expect(ids).toContain(touched.id);
    expect(b.engine.ui).toMatchObject({ signedIn: true, username: user, error: null });

    a.engine.syncNow();
    await until(async () => (await a.dev.notes()).length === 2, "A got B's note");
  });

  it("a device revoked by another learns it over the live channel", async () => {
    const user = `eng${++userNo}`;
    const a = await rig("a");
    await a.engine.signIn(server.url, user, "password-1234", "", true);
    const b = await rig("b");
    await b.engine.signIn(server.url, user, "password-1234", "", false);
    await until(() => b.engine.ui.live, "B live");
    const info = await a.engine.accountInfo();
    const other = info.devices.find((d) => !d.current);
    expect(other).toBeDefined();
    await a.engine.revokeDevice(other!.device_id);
    await until(() => b.engine.ui.revoked, "B revoked");
    expect(b.engine.ui).toMatchObject({ signedIn: false, needsLogin: true, revoked: true, live: false });
    expect(await b.dev.repo.getKv("account")).toMatchObject({ token: null, revoked: true });
  });

  it("a change on one device reaches the other through the live channel", async () => {
    const user = `eng${++userNo}`;
    const a = await rig("a");
    await a.engine.signIn(server.url, user, "password-1234", "", true);
    const b = await rig("b");
    await b.engine.signIn(server.url, user, "password-1234", "", false);
    await until(() => b.engine.ui.live && a.engine.ui.live, "both live");
    const n = await a.dev.repo.createNote({ content: "live" });
    a.engine.syncNow();
    await until(async () => (await b.dev.repo.getNote(n.id)) !== undefined, "B received the note");
  });
});

describe("account deletion and sign-out", () => {
  it("signing out and in again continues the ledger; deleting the account leaves every note pending", async () => {
    const user = `eng${++userNo}`;
    const a = await rig("a");
    await a.engine.signIn(server.url, user, "password-1234", "", true);
    const n = await a.dev.repo.createNote({ content: "stays" });
    a.engine.syncNow();
    await until(async () => (await a.dev.repo.syncCounts()).pending === 0 && !a.engine.ui.syncing, "pushed");
    const epoch = await a.dev.repo.getKv("sync.epoch");
    await a.engine.signOut();
    expect(a.engine.ui).toMatchObject({ signedIn: false, needsLogin: true, revoked: false, live: false });
    await a.engine.signIn(server.url, user, "password-1234", "", false);
    expect(await a.dev.repo.getKv("sync.epoch")).toBe(epoch);
    expect(await a.dev.store.read((tx) => tx.getEntry("note", n.id))).toMatchObject({ q: 0 });
    await expect(a.engine.deleteAccount("wrong-password")).rejects.toMatchObject({ code: "invalid_credentials" });
    await a.engine.deleteAccount("password-1234");
    expect(await a.dev.repo.getKv("account")).toBeUndefined();
    expect(a.engine.ui).toMatchObject({ signedIn: false, needsLogin: false, pending: 1, live: false });
    expect((await a.dev.notes()).map((x) => x.id)).toEqual([n.id]);
  });
});

describe("live channel reconnects", () => {
  it("waits 2 s, 4 s, 8 s after unplanned closes, and 2 s again after a successful open", async () => {
    const timers = new ManualTimers();
    const user = `eng${++userNo}`;
    const a = await rig("a", timers);
    await a.engine.signIn(server.url, user, "password-1234", "", true);
    await until(() => a.engine.ui.live, "live");
    const reconnect = () => timers.waiting().filter((ms) => [2_000, 4_000, 8_000, 16_000].includes(ms));
    const waits: number[] = [];
    // Opens fail while the channel is refused: each attempt closes without ever opening.
    a.refuse = true;
    a.sockets[a.sockets.length - 1].terminate();
    for (let i = 0; i < 3; i++) {
      await until(() => reconnect().length === 1, `reconnect ${i + 1} scheduled`);
      const wait = reconnect()[0];
      waits.push(wait);
      const tried = a.sockets.length;
      if (i === 2) a.refuse = false;
      timers.advance(wait);
      await until(() => a.sockets.length === tried + 1, `attempt ${i + 1}`);
    }
    expect(waits).toEqual([2_000, 4_000, 8_000]);
    await until(() => a.engine.ui.live, "live again");
    expect(a.engine.live.nextReconnectWait).toBe(2_000);
    a.sockets[a.sockets.length - 1].terminate();
    await until(() => reconnect().length === 1, "reconnect after the good open");
    expect(reconnect()).toEqual([2_000]);
  });
});

describe("live channel lifecycle", () => {
  it("the background closes the channel after 20 s; coming back sooner keeps the same connection", async () => {
    const timers = new ManualTimers();
    const a = await rig("a", timers);
    await a.engine.signIn(server.url, `eng${++userNo}`, "password-1234", "", true);
    await until(() => a.engine.ui.live, "live");
    const first = a.sockets[a.sockets.length - 1];
    a.page.set(false);
    timers.advance(19_999);
    a.page.set(true);
    timers.advance(20_000);
    expect(a.engine.ui.live).toBe(true);
    expect(a.sockets[a.sockets.length - 1]).toBe(first);
    a.page.set(false);
    timers.advance(20_000);
    expect(a.engine.ui.live).toBe(false);
    await until(() => first.readyState === WebSocket.CLOSED, "closed");
    expect(timers.waiting().filter((ms) => ms === 2_000)).toEqual([]);
  });

  it("hello causes a cycle only when the server's head is past the local cursor", async () => {
    const a = await rig("a");
    await a.engine.signIn(server.url, `eng${++userNo}`, "password-1234", "", true);
    await until(() => a.engine.ui.live && !a.engine.ui.syncing, "live");
    await a.engine.idle();
    const cycles = () => a.states.filter((s, i) => s.syncing && !(a.states[i - 1]?.syncing ?? false)).length;
    const before = cycles();
    const cursor = ((await a.dev.repo.getKv("sync.cursor")) as number | undefined) ?? 0;
    await a.engine.live.receive(JSON.stringify({ t: "hello", head_seq: cursor }));
    await a.engine.idle();
    expect(cycles()).toBe(before);
    await a.engine.live.receive(JSON.stringify({ t: "hello", head_seq: cursor + 1 }));
    await a.engine.idle();
    expect(cycles()).toBe(before + 1);
    for (const junk of ["pong", "not json", "[]", '{"t":"other"}', '{"t":"hello","head_seq":"9"}'])
      await a.engine.live.receive(junk);
    await a.engine.live.receive(new Uint8Array([1, 2]));
    await a.engine.idle();
    expect(cycles()).toBe(before + 1);
  });
});
