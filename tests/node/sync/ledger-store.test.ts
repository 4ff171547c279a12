// Ledger resets, rewinds and the welcome note on a real (in-memory) notebook database.
import { afterEach, describe, expect, it } from "vitest";
import { syncedEntry } from "../../../core/store/index";
import { recordRewind } from "../../../core/sync/sync-ledger";
import { Device } from "./device";

const devices: Device[] = [];
afterEach(() => {
  for (const d of devices.splice(0)) d.close();
});
async function device(): Promise<Device> {
  const d = await Device.create("l");
  devices.push(d);
  return d;
}

describe("ledger reset", () => {
  it("makes every local record pending at rev 0 and forgets tombstones and the profile entry", async () => {
    const d = await device();
    const kept = await d.repo.createNote({ content: "kept" });
    const gone = await d.repo.createNote({ content: "gone" });
    const f = await d.repo.createFolder("F", null);
    await d.repo.deleteNotesForever([gone.id]);
    await d.store.write(async (tx) => {
      await tx.putEntry(syncedEntry(await tx.getEntry("note", kept.id), "note", kept.id, 5, false));
      await tx.putEntry({
        type: "profile",
        id: "profile",
        rev: 3,
        gen: 0,
        syncedGen: 0,
        deleted: false,
        err: null,
        errGen: 0,
        q: 0,
        o: 2,
      });
      await tx.putKv("sync.cursor", 40);
      await tx.putKv("account", { keep: true });
      // A note the ledger never saw.
      await tx.putNote({ ...kept, id: "unseen-note-1" });
    });
    await d.core.reset("u2", "https://s", "e2");
    const entries = await d.store.read((tx) => tx.allEntries());
    const byId = new Map(entries.map((e) => [`${e.type}/${e.id}`, e]));
    expect(byId.get(`note/${gone.id}`)).toBeUndefined();
    expect(byId.get("profile/profile")).toBeUndefined();
    expect(byId.get(`note/${kept.id}`)).toMatchObject({ rev: 0, syncedGen: 0, gen: 2, q: 1 });
    expect(byId.get("note/unseen-note-1")).toMatchObject({ rev: 0, gen: 1, q: 1 });
    expect(byId.get(`folder/${f!.id}`)).toMatchObject({ rev: 0, gen: 2, q: 1, o: 0 });
    expect(await d.repo.getKv("sync.cursor")).toBe(0);
    expect(await d.repo.getKv("account")).toEqual({ keep: true });
    expect(await d.core.ledgerMatches("u2", "https://s", "e2")).toBe(true);
    expect(await d.core.ledgerMatches("u2", "https://s", "e3")).toBe(false);
  });
});

describe("rewind", () => {
  it("only ever lowers the position, counts below 0 as 0, and is released only with no dirty editor", async () => {
    const d = await device();
    await d.store.write(async (tx) => {
      await tx.putKv("sync.cursor", 50);
      await recordRewind(tx, 30);
      await recordRewind(tx, 40);
    });
    expect(await d.repo.getKv("sync.rewind")).toBe(30);
    await d.store.write((tx) => recordRewind(tx, -1));
    expect(await d.repo.getKv("sync.rewind")).toBe(0);
    d.editors.set("x", "dirty");
    expect(await d.core.releaseRewind()).toBe(false);
    d.editors.set("x", "clean");
    expect(await d.core.releaseRewind()).toBe(true);
    expect([await d.repo.getKv("sync.cursor"), await d.repo.getKv("sync.rewind")]).toEqual([0, undefined]);
    expect(await d.core.releaseRewind()).toBe(false);
  });
});

describe("dropUntouchedWelcome", () => {
  it("removes only untouched copies of the welcome note, with their ledger entries", async () => {
    const d = await device();
    const w = { title: "欢迎", content: "你好" };
    const untouched = await d.repo.createNote(w);
    const edited = await d.repo.createNote({ ...w, createdAt: 1, updatedAt: 2 });
    const other = await d.repo.createNote({ title: "欢迎", content: "别的" });
    const events: unknown[] = [];
    d.repo.onChange((e) => events.push(e));
    expect(await d.core.dropUntouchedWelcome(w.title, w.content)).toEqual([untouched.id]);
    expect((await d.notes()).map((n) => n.id).sort()).toEqual([edited.id, other.id].sort());
    expect(await d.store.read((tx) => tx.getEntry("note", untouched.id))).toBeUndefined();
    expect(events).toEqual([{ notesGone: [untouched.id] }]);
  });
});
