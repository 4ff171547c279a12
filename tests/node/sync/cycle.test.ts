// The sync cycle against the real tamblor-server on a loopback port.
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { sha256Hex } from "../../../core/store/index";
import { Device } from "./device";
import { Wire } from "./recorder";
import { TestServer } from "./server";

let server: TestServer;
const devices: Device[] = [];
let userNo = 0;

beforeAll(async () => {
  server = await TestServer.start();
});
afterAll(async () => {
  await server?.stop();
});
afterEach(() => {
  for (const d of devices.splice(0)) d.close();
});

/** Two devices of one fresh account, both synced once. */
async function account(n = 2): Promise<{ name: string; wires: Wire[]; devs: Device[] }> {
  const name = `user${++userNo}`;
  const wires: Wire[] = [];
  const devs: Device[] = [];
  for (let i = 0; i < n; i++) {
    const w = new Wire();
    const d = await Device.create(`dev${i}`, { exchange: w.exchange });
    devices.push(d);
    await d.signUp(server.url, name, "password-1234", i === 0);
    wires.push(w);
    devs.push(d);
  }
  return { name, wires, devs };
}

const TEXT = "第一行 first line\n\nmiddle paragraph stays\n\nlast line here\n";

describe("two devices", () => {
  it("an offline edit on both comes back merged and the local text is kept as a version", async () => {
    const {
      devs: [a, b],
    } = await account();
    const n = await a.repo.createNote({ title: "共享", content: TEXT });
    await a.sync();
    await b.sync();
    await a.repo.updateNote(n.id, { content: TEXT.replace("first line", "first line edited on A") });
    await a.sync();
    // B has not pulled A's edit and edits another paragraph.
    const bText = TEXT.replace("last line here", "last line edited on B");
    await b.repo.updateNote(n.id, { content: bText });
    await b.sync();
    const merged = (await b.repo.getNote(n.id))!;
    expect(merged.content).toContain("first line edited on A");
    expect(merged.content).toContain("last line edited on B");
    const versions = await b.repo.listVersions(n.id);
    expect(versions.filter((v) => v.kind === 4).map((v) => v.content)).toEqual([bText]);
    await a.sync();
    expect((await a.repo.getNote(n.id))!.content).toBe(merged.content);
    expect(await b.repo.syncCounts()).toEqual({ pending: 0, failed: 0 });
  });

  it("a remote change under a dirty editor is deferred, then pulled again once the rewind is released", async () => {
    const {
      devs: [a, b],
    } = await account();
    const n = await a.repo.createNote({ content: TEXT });
    await a.sync();
    await b.sync();
    await a.repo.updateNote(n.id, { content: `${TEXT}added on A\n` });
    await a.sync();

    b.editors.set(n.id, "dirty");
    await b.sync();
    expect((await b.repo.getNote(n.id))!.content).toBe(TEXT);
    const rewind = await b.repo.getKv("sync.rewind");
    expect(typeof rewind).toBe("number");
    expect(await b.core.releaseRewind()).toBe(false);

    // The editor saves its text and settles.
    await b.repo.updateNote(n.id, { content: `typed on B\n${TEXT}` });
    b.editors.set(n.id, "clean");
    expect(await b.core.releaseRewind()).toBe(true);
    expect(await b.repo.getKv("sync.rewind")).toBeUndefined();
    expect(await b.repo.getKv("sync.cursor")).toBe(rewind);
    await b.sync();
    const got = (await b.repo.getNote(n.id))!.content;
    expect(got).toContain("typed on B");
    expect(got).toContain("added on A");
  });

  it("a deferred change is applied when nothing was saved meanwhile", async () => {
    const {
      devs: [a, b],
    } = await account();
    const n = await a.repo.createNote({ content: TEXT });
    await a.sync();
    await b.sync();
    await a.repo.updateNote(n.id, { content: "replaced on A" });
    await a.sync();
    b.editors.set(n.id, "dirty");
    await b.sync();
    b.editors.set(n.id, "clean");
    expect(await b.core.releaseRewind()).toBe(true);
    await b.sync();
    expect((await b.repo.getNote(n.id))!.content).toBe("replaced on A");
  });
});

describe("limits and the cursor", () => {
  it("a note over the content limit is never sent, and is sent after an edit brings it within", async () => {
    const {
      wires: [wa],
      devs: [a, b],
    } = await account();
    const n = await a.repo.createNote({ content: "x".repeat(600_001) });
    await a.sync();
    await a.sync();
    expect(await a.repo.syncCounts()).toEqual({ pending: 0, failed: 1 });
    expect(wa.pushedChanges().filter((c) => c.id === n.id)).toEqual([]);
    await a.repo.updateNote(n.id, { content: "x".repeat(600_000) });
    await a.sync();
    expect(await a.repo.syncCounts()).toEqual({ pending: 0, failed: 0 });
    expect(wa.pushedChanges().filter((c) => c.id === n.id)).toHaveLength(1);
    await b.sync();
    expect((await b.repo.getNote(n.id))!.content.length).toBe(600_000);
  });

  it("a push answered all ok moves the cursor to the server's head; a merged result does not", async () => {
    const {
      wires: [wa],
      devs: [a, b],
    } = await account();
    for (let i = 0; i < 3; i++) await a.repo.createNote({ content: `n${i}` });
    await a.sync();
    const head = await a.repo.getKv("sync.cursor");
    expect(head).toBe(3);
    const pulls = wa.paths().filter((p) => p === "/v1/sync/pull").length;
    await a.sync();
    // Nothing came back to pull: the next cycle's single pull was empty.
    expect(wa.paths().filter((p) => p === "/v1/sync/pull").length).toBe(pulls + 1);

    await b.sync();
    const [first] = await b.notes();
    await b.repo.updateNote(first.id, { content: `${first.content} from B` });
    await b.sync();
    await a.repo.updateNote(first.id, { content: `${first.content} from A` });
    await a.sync();
    // A's push was merged: the cursor stays below head, so B's edit is pulled (then skipped as stale).
    expect(await a.repo.getKv("sync.cursor")).toBeLessThan(5);
  });
});

describe("epochs", () => {
  it("three epoch resets in a row end the cycle with epoch_mismatch; the next cycle re-bases everything", async () => {
    const {
      name,
      wires: [wa],
      devs: [a],
    } = await account(1);
    await a.repo.createNote({ content: "survives the resets" });
    let resets = 0;
    wa.before = (path) => {
      if (path === "/v1/sync/pull" && resets < 3) {
        resets++;
        server.admin(["epoch", "reset", name]);
      }
    };
    await expect(a.sync()).rejects.toMatchObject({
      code: "epoch_mismatch",
      status: 409,
      message: "服务端数据反复重置",
    });
    expect(resets).toBe(3);
    wa.before = null;
    await a.sync();
    expect(await a.repo.syncCounts()).toEqual({ pending: 0, failed: 0 });
    const state = await a.api.state(a.context().endpoint);
    expect(await a.repo.getKv("sync.epoch")).toBe(state.epoch);
  });
});

describe("images and the profile", () => {
  it("an image the server does not have is left out of the stored note without failing the cycle", async () => {
    const {
      devs: [a, b],
    } = await account();
    const bytes = new TextEncoder().encode("png bytes here");
    const hash = await sha256Hex(bytes);
    await a.repo.putBlob({ hash, mime: "image/png", data: bytes, size: bytes.length });
    const lost = await sha256Hex("never uploaded");
    const n = await a.repo.createNote({ content: "with images" });
    await a.repo.addImages(n.id, [
      { hash, w: 2, h: 3 },
      { hash: lost, w: 4, h: 5 },
    ]);
    await a.sync();
    expect(a.warnings).toEqual([`图片本体读不到：${lost}`]);
    await b.sync();
    const got = (await b.repo.getNote(n.id))!;
    expect(got.images.map((i) => i.hash)).toEqual([hash]);
    expect(await b.repo.getBlob(hash)).toMatchObject({ mime: "image/png", size: bytes.length });
  });

  it("a rejected profile is not sent again until it changes", async () => {
    const {
      wires: [wa],
      devs: [a, b],
    } = await account();
    const profilePushes = () => wa.pushedChanges().filter((c) => c.type === "profile").length;
    // Spoil the body on the way out so the server refuses it.
    wa.before = (path, body) =>
      path === "/v1/sync/push" && body.includes('"type":"profile"')
        ? body.replace(/"body":\{.*\},"mtime"/, '"body":null,"mtime"')
        : undefined;
    await a.repo.setProfile({ phrases: ["one"], templates: [], dailyGoal: 5 });
    await a.sync();
    expect(profilePushes()).toBe(1);
    expect(typeof (await a.repo.getKv("sync.profile_err"))).toBe("string");
    await a.sync();
    expect(profilePushes()).toBe(1);
    wa.before = null;
    await a.repo.setProfile({ phrases: ["one", "two"], templates: [], dailyGoal: 5 });
    await a.sync();
    expect(profilePushes()).toBe(2);
    await b.sync();
    expect(await b.repo.getProfile()).toEqual({ phrases: ["one", "two"], templates: [], dailyGoal: 5 });
  });
});
