// The cycle against a scripted server: answers the real server would never give.
import { afterEach, describe, expect, it } from "vitest";
import { SyncError } from "../../../core/sync/error";
import { Device } from "./device";
import { FakeServer } from "./fake-server";

const SERVER = "http://127.0.0.1:1";
const devices: Device[] = [];
afterEach(() => {
  for (const d of devices.splice(0)) d.close();
});

async function pair(): Promise<{ fake: FakeServer; a: Device; b: Device }> {
  const fake = new FakeServer();
  const a = await Device.create("a", { exchange: fake.exchange });
  const b = await Device.create("b", { exchange: fake.exchange });
  devices.push(a, b);
  await a.signUp(SERVER, "alice");
  await b.signUp(SERVER, "alice", undefined, false);
  return { fake, a, b };
}

describe("cycle against a scripted server", () => {
  it("round-trips a note, a folder and the profile", async () => {
    const { a, b } = await pair();
    const f = await a.repo.createFolder("F", null);
    await a.repo.createNote({ title: "t", content: "hello #tag", folderId: f!.id });
    await a.repo.setProfile({ phrases: ["p1"], templates: [], dailyGoal: 100 });
    await a.sync();
    await b.sync();
    const [n] = await b.notes();
    expect(n).toMatchObject({ title: "t", content: "hello #tag", folderId: f!.id, tags: ["tag"] });
    expect(await b.repo.getProfile()).toEqual({ phrases: ["p1"], templates: [], dailyGoal: 100 });
    expect(await a.repo.syncCounts()).toEqual({ pending: 0, failed: 0 });
    expect(await b.repo.syncCounts()).toEqual({ pending: 0, failed: 0 });
  });

  const garbage: Array<[string, string]> = [
    ["not JSON", "<html>"],
    ["no changes list", '{"epoch":"e1","cursor":5}'],
    ["no cursor", '{"epoch":"e1","changes":[]}'],
    ["an array", "[]"],
  ];
  it.each(garbage)("a pull answer that is %s fails with bad_response and moves nothing", async (_n, text) => {
    const { fake, a } = await pair();
    await a.repo.createNote({ content: "x" });
    fake.hooks.intercept = (path) => (path === "/v1/sync/pull" ? { status: 200, text } : undefined);
    await expect(a.sync()).rejects.toMatchObject({ code: "bad_response", transient: true });
    expect(await a.repo.getKv("sync.cursor")).toBe(0);
    expect(await a.repo.syncCounts()).toEqual({ pending: 1, failed: 0 });
  });

  it("hostile changes in a page are dropped, the rest stored", async () => {
    const { fake, a } = await pair();
    fake.hooks.intercept = (path) =>
      path === "/v1/sync/pull"
        ? {
            status: 200,
            text: JSON.stringify({
              epoch: "e1",
              cursor: 9,
              has_more: false,
              changes: [
                null,
                5,
                { type: "note" },
                { type: "note", id: "n-000001", rev: 1, seq: 3, body: { content: 7, mood: 99, images: "x" } },
              ],
            }),
          }
        : undefined;
    await a.sync();
    expect(await a.notes()).toMatchObject([{ id: "n-000001", content: "", mood: 5, images: [] }]);
    expect(await a.repo.getKv("sync.cursor")).toBe(9);
  });

  it("results that answer nothing leave the entry pending; an internal error fails the cycle", async () => {
    const { fake, a } = await pair();
    await a.repo.createNote({ content: "x" });
    fake.hooks.intercept = (path) =>
      path === "/v1/sync/push"
        ? { status: 200, text: '{"epoch":"e1","results":[{"op_id":"nope","status":"ok","rev":1}],"head_seq":1}' }
        : undefined;
    await a.sync();
    expect(await a.repo.syncCounts()).toEqual({ pending: 1, failed: 0 });
    fake.hooks.intercept = (path, body) =>
      path === "/v1/sync/push"
        ? {
            status: 200,
            text: JSON.stringify({
              epoch: "e1",
              results: (body.changes as Array<{ op_id: string }>).map((c) => ({
                op_id: c.op_id,
                status: "rejected",
                reason: "internal_error",
              })),
              head_seq: 0,
            }),
          }
        : undefined;
    await expect(a.sync()).rejects.toEqual(new SyncError("internal", 500, "服务端处理出错"));
    expect(await a.repo.syncCounts()).toEqual({ pending: 1, failed: 0 });
  });

  it("a resent push answered merged with the object as it is now brings the device up to date", async () => {
    const { fake, a, b } = await pair();
    fake.replay = "current";
    const n = await a.repo.createNote({ content: "first" });
    const f = (await a.repo.createFolder("first", null))!;
    await a.sync();
    await b.sync();
    await a.repo.updateNote(n.id, { content: "on A" });
    await a.repo.renameFolder(f.id, "on A");
    // The server stores A's pushes, but the answers never arrive.
    fake.losePushAnswers = 2;
    await expect(a.sync()).rejects.toMatchObject({ status: 503 });
    await expect(a.sync()).rejects.toMatchObject({ status: 503 });
    await b.sync();
    await b.repo.updateNote(n.id, { content: "on B" });
    await b.repo.renameFolder(f.id, "on B");
    await b.sync();
    await a.sync();
    expect((await a.repo.getNote(n.id))!.content).toBe("on B");
    expect((await a.repo.getFolder(f.id))!.name).toBe("on B");
    expect(await a.repo.syncCounts()).toEqual({ pending: 0, failed: 0 });
  });
});
