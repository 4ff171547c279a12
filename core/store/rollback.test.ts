// A change that fails anywhere inside its transaction leaves the database as it was and
// announces nothing: not the note, not its ledger mark, not its version, not the writing log.
import { describe, expect, it } from "vitest";
import type { Repo } from "./repo";
import type { StoreName } from "./schema";
import { MINUTE, dump, failingWrites, fixture } from "./test-support";

interface World {
  note: string;
  other: string;
  folder: string;
  sub: string;
}

/** A small notebook: two notes in a folder with a sub-folder, one with a version due. */
async function world() {
  const f = await fixture();
  const folder = (await f.repo.createFolder("F", null))!;
  const sub = (await f.repo.createFolder("S", folder.id))!;
  const note = await f.repo.createNote({ folderId: folder.id, content: "x".repeat(300) });
  const other = await f.repo.createNote({ folderId: sub.id, content: "y" });
  await f.repo.saveManualVersion(other.id);
  await f.repo.updateNote(other.id, { content: "y, edited" });
  f.at(10 * MINUTE);
  return { f, w: { note: note.id, other: other.id, folder: folder.id, sub: sub.id } };
}

const cases: Array<[string, StoreName, (r: Repo, w: World) => Promise<unknown>]> = [
  ["createNote when the ledger write fails", "ledger", (r) => r.createNote({ content: "new" })],
  ["createNote when the writing log fails", "kv", (r) => r.createNote({ content: "new" })],
  ["updateNote when its version cannot be kept", "versions", (r, w) => r.updateNote(w.note, { content: "short" })],
  ["updateNote when the ledger write fails", "ledger", (r, w) => r.updateNote(w.note, { content: "short" })],
  ["trashNotes half way through the batch", "ledger", (r, w) => r.trashNotes([w.note, w.other])],
  ["trashFolder when the notes' marks fail", "ledger", (r, w) => r.trashFolder(w.folder)],
  [
    "restoreVersion when the before-restore version fails",
    "versions",
    async (r, w) => {
      const [v] = await r.listVersions(w.other);
      return r.restoreVersion(v.id);
    },
  ],
  ["deleteNotesForever when dropping versions fails", "versions", (r, w) => r.deleteNotesForever([w.other, w.note])],
  ["deleteFolderForever when the folder marks fail", "folders", (r, w) => r.deleteFolderForever(w.folder)],
  ["saveManualVersion when the version fails", "versions", (r, w) => r.saveManualVersion(w.note)],
];

describe("a failed change rolls back whole and announces nothing", () => {
  it.each(cases)("%s", async (_label, store, op) => {
    const { f, w } = await world();
    const before = await dump(f.db);
    const { Repo } = await import("./repo");
    const broken = new Repo(failingWrites(f.db, store), f.repo.clock);
    const heard: unknown[] = [];
    broken.onChange((e) => heard.push(e));
    await expect(op(broken, w)).rejects.toThrow();
    expect(heard).toEqual([]);
    expect(await dump(f.db)).toEqual(before);
    // The same change on a healthy connection still goes through afterwards.
    await op(f.repo, w);
  });

  it("a change function that throws part way leaves the earlier notes of the batch unwritten", async () => {
    const { f, w } = await world();
    const before = await dump(f.db);
    f.events.length = 0;
    let calls = 0;
    const failure = new Error("change failed");
    await expect(
      f.repo.mutateNotes([w.note, w.other], (n) => {
        if (++calls === 2) throw failure;
        return { ...n, pinned: true };
      }),
    ).rejects.toBe(failure);
    expect(f.events).toEqual([]);
    expect(await dump(f.db)).toEqual(before);
  });

  it("a record the database cannot store is refused with its error and nothing else is kept", async () => {
    const { f, w } = await world();
    const before = await dump(f.db);
    f.events.length = 0;
    // The first note's writes are already issued when the second one is refused.
    const unstorable = (n: { id: string }) => n.id === w.other;
    await expect(
      f.repo.mutateNotes([w.note, w.other], (n) => ({
        ...n,
        title: unstorable(n) ? ((() => 1) as unknown as string) : "ok",
      })),
    ).rejects.toThrow();
    await expect(f.repo.deleteNotesForever([w.note, undefined as unknown as string])).rejects.toThrow();
    expect(f.events).toEqual([]);
    expect(await dump(f.db)).toEqual(before);
  });
});
