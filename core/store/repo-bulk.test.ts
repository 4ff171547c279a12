import { describe, expect, it } from "vitest";
import type { Note } from "../model/records";
import { BULK_NOTES_PER_TX } from "./repo";
import { MINUTE, fixture, type Fixture } from "./test-support";
import { versionsOf } from "./versions";

const ledger = (f: Fixture, id: string) => f.db.get("ledger", ["note", id]);
const versions = (f: Fixture, id: string) => versionsOf(f.db.transaction(["versions"], "readonly"), id);

/** What one note looks like in the database after a change: record, versions (no ids) and ledger. */
async function stateOf(f: Fixture, id: string) {
  const vs = (await versions(f, id)).map(({ id: _, ...v }) => v);
  return { note: await f.repo.getNote(id), versions: vs, ledger: await ledger(f, id) };
}

/**
 * Notes in the situations a single save treats differently: an automatic version due, one taken
 * a minute ago, a blank note, a large deletion, a patch that changes nothing, a missing note.
 */
async function situations(f: Fixture): Promise<void> {
  await f.repo.createNote({ id: "due", content: "旧 #a" });
  await f.repo.createNote({ id: "blank", content: "" });
  await f.repo.createNote({ id: "cut", content: `${"长".repeat(200)} #a` });
  await f.repo.createNote({ id: "same", content: "不变" });
  f.at(9 * MINUTE);
  await f.repo.createNote({ id: "recent", content: "一 #a" });
  f.at(10 * MINUTE);
  await f.repo.updateNote("recent", { content: "二 #a" });
  f.at(11 * MINUTE);
}

const PATCHES: Record<string, string> = {
  due: "新 #b",
  recent: "三 #b",
  blank: "#b",
  cut: "#b",
  same: "不变",
  missing: "x",
};
const patchOf = (n: Note) => (PATCHES[n.id] === undefined ? null : { content: PATCHES[n.id] });

describe("updateNotesInBulk", () => {
  it("leaves each note as a single save of the same patch would: versions, derived fields, ledger", async () => {
    const single = await fixture();
    const bulk = await fixture();
    await situations(single);
    await situations(bulk);
    for (const id of Object.keys(PATCHES)) await single.repo.updateNote(id, { content: PATCHES[id] });
    single.events.length = 0;
    bulk.events.length = 0;

    const changed = await bulk.repo.updateNotesInBulk(Object.keys(PATCHES), patchOf);

    expect(changed.map((n) => n.id).sort()).toEqual(["blank", "cut", "due", "recent"]);
    for (const id of Object.keys(PATCHES)) expect(await stateOf(bulk, id), id).toEqual(await stateOf(single, id));
    // The versions taken are those of the rules, not one per note.
    expect((await versions(bulk, "due")).length).toBe(1);
    expect((await versions(bulk, "recent")).length).toBe(1);
    expect((await versions(bulk, "blank")).length).toBe(0);
    expect((await versions(bulk, "cut")).length).toBe(1);
    expect(await bulk.repo.writingLog()).toEqual(await single.repo.writingLog());
    expect(bulk.events).toEqual([{ notes: changed }]);
  });

  it("does not count writing when asked not to, and counts each note's growth once when asked", async () => {
    for (const countWriting of [false, true]) {
      const f = await fixture();
      await f.repo.createNote({ id: "a", content: "一" });
      await f.repo.createNote({ id: "b", content: "二" });
      const before = (await f.repo.writingLog())["2024-05-01"];
      await f.repo.updateNotesInBulk(["a", "b", "a"], (n) => ({ content: `${n.content}加三个` }), { countWriting });
      expect((await f.repo.writingLog())["2024-05-01"], String(countWriting)).toBe(before + (countWriting ? 6 : 0));
      expect((await ledger(f, "a"))?.gen).toBe(2);
    }
  });

  it("writes more notes than one transaction holds and announces them in one event", async () => {
    const f = await fixture();
    const n = BULK_NOTES_PER_TX + 3;
    const ids = Array.from({ length: n }, (_, i) => `n${i}`);
    for (const id of ids) await f.db.put("notes", { ...(await f.repo.createNote({ id, content: "#a" })) });
    f.events.length = 0;
    const changed = await f.repo.updateNotesInBulk(ids, () => ({ content: "#b" }), { countWriting: false });
    expect(changed).toHaveLength(n);
    expect(f.events).toHaveLength(1);
    expect((await f.repo.getNote(ids[n - 1]))?.tags).toEqual(["b"]);
  });

  it("when a later transaction fails, keeps and announces the earlier ones and nothing of the failed one", async () => {
    const f = await fixture();
    const ids = Array.from({ length: BULK_NOTES_PER_TX + 2 }, (_, i) => `n${i}`);
    for (const id of ids) await f.repo.createNote({ id, content: "#a" });
    f.events.length = 0;
    const last = ids[ids.length - 1];
    const run = f.repo.updateNotesInBulk(ids, (note) => {
      if (note.id === last) throw new Error("坏了");
      return { content: "#b" };
    });
    await expect(run).rejects.toThrow("坏了");
    expect(f.events).toHaveLength(1);
    expect(f.events[0].notes).toHaveLength(BULK_NOTES_PER_TX);
    expect((await f.repo.getNote(ids[BULK_NOTES_PER_TX]))?.content).toBe("#a");
    expect((await ledger(f, ids[BULK_NOTES_PER_TX]))?.gen).toBe(1);
    expect((await f.repo.getNote(ids[0]))?.content).toBe("#b");
  });
});
