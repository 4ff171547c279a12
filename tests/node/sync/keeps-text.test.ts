// Paths that used to lose or delete a user's text, against the real tamblor-server.
import { describe, expect, it } from "vitest";
import { DAY_MS } from "../../../core/text/index";
import type { Device } from "./device";
import { account, serverView, texts } from "./rig";

describe("emptying the trash spares what another device moved into a trashed folder", () => {
  it.each([
    ["emptyTrash", (d: Device) => d.repo.emptyTrash()],
    ["the 30-day purge", (d: Device) => d.repo.purgeExpired(30)],
  ])("%s", async (_label, purge) => {
    const rig = await account();
    const [a, b] = rig.devs;
    const top = (await a.repo.createFolder("top", null))!;
    const f = (await a.repo.createFolder("F", top.id))!;
    const trashedInside = await a.repo.createNote({ folderId: f.id, content: "trashed with F" });
    const loose = await a.repo.createNote({ content: "moved by B" });
    await a.sync();
    await b.sync();

    await a.repo.trashFolder(f.id);
    await a.sync();
    // B has not seen the trash yet: it moves a note into F and makes a sub-folder with a note.
    await b.repo.moveNotes([loose.id], f.id);
    const g = (await b.repo.createFolder("G", f.id))!;
    const inG = await b.repo.createNote({ folderId: g.id, content: "made in G on B" });
    await b.sync();
    await a.sync();
    expect((await a.repo.getNote(loose.id))!.folderId).toBe(f.id);

    rig.later(31 * DAY_MS);
    await purge(a);
    for (const d of [a, b]) {
      await d.sync();
      await d.sync();
    }
    for (const d of [a, b, await serverView(rig)]) {
      expect(await d.repo.getNote(trashedInside.id)).toBeUndefined();
      expect(await d.repo.getFolder(f.id)).toBeUndefined();
      // The live note and folder move to the nearest live ancestor and stay.
      expect(await d.repo.getNote(loose.id)).toMatchObject({
        deletedAt: null,
        folderId: top.id,
        content: "moved by B",
      });
      expect(await d.repo.getFolder(g.id)).toMatchObject({ deletedAt: null, parentId: top.id });
      expect(await d.repo.getNote(inG.id)).toMatchObject({ deletedAt: null, folderId: g.id });
    }
  });
});

describe("what goes over the wire", () => {
  it("a lone surrogate is mended to U+FFFD, locally too, and stops nothing else", async () => {
    const rig = await account();
    const [a, b] = rig.devs;
    const half = await a.repo.createNote({ title: "半\uD83D", content: "cut \uDE00 here \uD83D" });
    const fine = await a.repo.createNote({ content: "an ordinary note" });
    await a.sync();
    await a.sync();
    expect(await a.repo.getNote(half.id)).toMatchObject({ title: "半\uFFFD", content: "cut \uFFFD here \uFFFD" });
    expect(await a.repo.syncCounts()).toEqual({ pending: 0, failed: 0 });
    await b.sync();
    expect(await b.repo.getNote(half.id)).toMatchObject({ title: "半\uFFFD", content: "cut \uFFFD here \uFFFD" });
    expect((await b.repo.getNote(fine.id))!.content).toBe("an ordinary note");
  });

  it("a batch the server refuses as a whole is split until the culprit fails alone", async () => {
    const rig = await account();
    const [a, b] = rig.devs;
    // The wire spoils one change into text that is no JSON at all.
    rig.wires[0].before = (path, body) =>
      path === "/v1/sync/push" ? body.replace("POISON", "POI\u0001SON") : undefined;
    const ids: string[] = [];
    for (let i = 0; i < 7; i++) ids.push((await a.repo.createNote({ content: i === 4 ? "POISON" : `note ${i}` })).id);
    await a.sync();
    expect(await a.repo.syncCounts()).toEqual({ pending: 0, failed: 1 });
    const failed = (await a.repo.db.getAll("ledger")).filter((e) => e.err !== null);
    expect(failed.map((e) => [e.id, e.err])).toEqual([[ids[4], "bad_request"]]);
    await b.sync();
    expect(texts(await b.notes())).toEqual(["note 0", "note 1", "note 2", "note 3", "note 5", "note 6"]);
    // The next edit of the culprit sends it again.
    await a.repo.updateNote(ids[4], { content: "mended" });
    await a.sync();
    expect(await a.repo.syncCounts()).toEqual({ pending: 0, failed: 0 });
  });

  it("a profile push the server cannot read is set aside like a rejected one, and the cycle ends well", async () => {
    const rig = await account();
    const [a] = rig.devs;
    rig.wires[0].before = (path, body) =>
      path === "/v1/sync/push" ? body.replace("POISON", "POI\u0001SON") : undefined;
    await a.repo.setProfile({ phrases: ["POISON"], templates: [], dailyGoal: 0 });
    await a.sync();
    expect(typeof (await a.repo.getKv("sync.profile_err"))).toBe("string");
    rig.wires[0].before = null;
    await a.repo.setProfile({ phrases: ["fine"], templates: [], dailyGoal: 0 });
    await a.sync();
    expect(await a.repo.getKv("sync.profile_base")).toContain("fine");
  });

  it("never sends a number that is not finite or out of range", async () => {
    const rig = await account();
    const [a, b] = rig.devs;
    const n = await a.repo.createNote({ content: "odd numbers" });
    const f = (await a.repo.createFolder("odd", null))!;
    await a.store.write(async (tx) => {
      await tx.putNote({
        ...n,
        createdAt: Infinity,
        updatedAt: 1e300,
        deletedAt: NaN,
        remindAt: -Infinity,
        mood: 99,
        images: [{ id: "img-1", hash: "0".repeat(64), w: NaN, h: 1e400, sort: -Infinity, createdAt: 1e300 }],
      });
      await tx.putFolder({ ...f, createdAt: -1e300, updatedAt: NaN });
    });
    await a.sync();
    const numbers: unknown[] = [];
    const walk = (v: unknown): void => {
      if (typeof v === "number") numbers.push(v);
      else if (v === null || typeof v !== "object") return;
      else for (const x of Object.values(v)) walk(x);
    };
    for (const s of rig.wires[0].sent.filter((x) => x.path === "/v1/sync/push")) {
      // Every number as written on the wire, so that a non-finite one written as null is caught too.
      walk(JSON.parse(s.body));
      expect(s.body).not.toMatch(/"(created_at|updated_at|w|h|sort|mood|mtime)":null/);
    }
    expect(numbers.length).toBeGreaterThan(0);
    for (const x of numbers)
      expect(Number.isSafeInteger(x) && (x as number) >= 0 && (x as number) <= 8_640_000_000_000_000).toBe(true);
    await b.sync();
    expect((await b.repo.getNote(n.id))!.content).toBe("odd numbers");
  });
});
