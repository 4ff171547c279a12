import { describe, expect, it } from "vitest";
import { descendantFolders } from "./folder-tree";
import type { Folder } from "../model/records";
import { MINUTE, T0, fixture } from "./test-support";

const folder = (id: string, parentId: string | null): Folder => ({
  id,
  parentId,
  name: id,
  createdAt: 0,
  updatedAt: 0,
  deletedAt: null,
});

describe("descendantFolders", () => {
  it.each([
    ["a chain", [folder("a", null), folder("b", "a"), folder("c", "b")], "a", ["b", "c"]],
    ["a leaf", [folder("a", null), folder("b", "a")], "b", []],
    ["a parent cycle does not loop", [folder("a", "c"), folder("b", "a"), folder("c", "b")], "a", ["b", "c"]],
    ["a self-reference is not its own descendant", [folder("a", "a"), folder("b", "a")], "a", ["b"]],
  ])("%s", (_label, folders, id, expected) => {
    expect([...descendantFolders(folders, id)].sort()).toEqual(expected);
  });
});

describe("createFolder and renameFolder", () => {
  it.each([
    ["  读书  ", "读书"],
    ["x".repeat(250), "x".repeat(200)],
    // A cut through a surrogate pair leaves the whole character out rather than half of it.
    ["x".repeat(199) + "😀", "x".repeat(199)],
    ["x".repeat(199) + " y", "x".repeat(199)],
    ["   ", null],
    ["", null],
  ])("name %j is stored as %j", async (name, stored) => {
    const f = await fixture();
    const created = await f.repo.createFolder(name, null);
    expect(created?.name ?? null).toBe(stored);
    expect(f.events).toHaveLength(stored === null ? 0 : 1);
  });

  it("takes a dead parent as top level, and rename skips blank or equal names", async () => {
    const f = await fixture();
    const dead = (await f.repo.createFolder("dead", null))!;
    await f.repo.trashFolder(dead.id);
    const child = (await f.repo.createFolder("child", dead.id))!;
    expect(child.parentId).toBeNull();
    f.events.length = 0;
    await f.repo.renameFolder(child.id, "  ");
    await f.repo.renameFolder(child.id, " child ");
    expect(f.events).toEqual([]);
    f.at(MINUTE);
    await f.repo.renameFolder(child.id, "新名");
    expect(await f.repo.getFolder(child.id)).toMatchObject({ name: "新名", updatedAt: T0 + MINUTE });
    expect((await f.db.get("ledger", ["folder", child.id]))!.gen).toBe(2);
  });
});

describe("moveFolder", () => {
  async function tree() {
    const f = await fixture();
    const a = (await f.repo.createFolder("a", null))!;
    const b = (await f.repo.createFolder("b", a.id))!;
    const c = (await f.repo.createFolder("c", b.id))!;
    const other = (await f.repo.createFolder("other", null))!;
    const dead = (await f.repo.createFolder("dead", null))!;
    await f.repo.trashFolder(dead.id);
    f.events.length = 0;
    return { f, ids: { a: a.id, b: b.id, c: c.id, other: other.id, dead: dead.id, ghost: "ghost" } };
  }

  it.each([
    ["into itself", "a", "a", false],
    ["into its grandchild", "a", "c", false],
    ["into a trashed folder", "a", "dead", false],
    ["into a missing folder", "a", "ghost", false],
    ["under a sibling", "a", "other", true],
    ["to the top", "c", null, true],
  ])("%s", async (_label, id, parent, allowed) => {
    const { f, ids } = await tree();
    const key = id as keyof typeof ids;
    const before = await f.repo.getFolder(ids[key]);
    const target = parent === null ? null : ids[parent as keyof typeof ids];
    expect(await f.repo.moveFolder(ids[key], target)).toBe(allowed);
    const after = await f.repo.getFolder(ids[key]);
    expect(after!.parentId).toBe(allowed ? target : before!.parentId);
    expect(f.events).toHaveLength(allowed ? 1 : 0);
  });
});

describe("trashFolder and restoreFolder", () => {
  it("brings back the folder with what went with it, not what was trashed on its own", async () => {
    const f = await fixture();
    const top = (await f.repo.createFolder("top", null))!;
    const sub = (await f.repo.createFolder("sub", top.id))!;
    const notes = await Promise.all([top.id, sub.id, sub.id].map((folderId) => f.repo.createNote({ folderId })));
    const alone = await f.repo.createNote({ folderId: top.id });
    const elsewhere = await f.repo.createNote({});
    f.at(MINUTE);
    await f.repo.trashNotes([alone.id]);
    f.at(2 * MINUTE);
    f.events.length = 0;
    await f.repo.trashFolder(top.id);
    expect(f.events).toHaveLength(1);
    expect(f.events[0].folders!.map((x) => x.deletedAt)).toEqual([T0 + 2 * MINUTE, T0 + 2 * MINUTE]);
    expect(f.events[0].notes!.map((n) => n.id).sort()).toEqual(notes.map((n) => n.id).sort());
    f.at(3 * MINUTE);
    await f.repo.restoreFolder(top.id);
    const { notes: after, folders } = await f.repo.loadAll();
    expect(folders.every((x) => x.deletedAt === null)).toBe(true);
    const state = new Map(after.map((n) => [n.id, n.deletedAt]));
    expect(notes.map((n) => state.get(n.id))).toEqual([null, null, null]);
    expect(state.get(alone.id)).toBe(T0 + MINUTE);
    expect(state.get(elsewhere.id)).toBeNull();
    expect(after.find((n) => n.id === notes[0].id)!.updatedAt).toBe(T0 + 3 * MINUTE);
  });

  it("a sub-folder trashed earlier stays; a folder whose parent is in the trash comes back at the top", async () => {
    const f = await fixture();
    const parent = (await f.repo.createFolder("parent", null))!;
    const mid = (await f.repo.createFolder("mid", parent.id))!;
    const leaf = (await f.repo.createFolder("leaf", mid.id))!;
    await f.repo.trashFolder(leaf.id);
    f.at(MINUTE);
    await f.repo.trashFolder(parent.id);
    await f.repo.restoreFolder(mid.id);
    expect(await f.repo.getFolder(mid.id)).toMatchObject({ deletedAt: null, parentId: null });
    expect((await f.repo.getFolder(leaf.id))!.deletedAt).toBe(T0);
    expect((await f.repo.getFolder(parent.id))!.deletedAt).toBe(T0 + MINUTE);
    f.events.length = 0;
    await f.repo.restoreFolder(mid.id);
    await f.repo.restoreFolder("ghost");
    expect(f.events).toEqual([]);
  });
});

describe("deleteFolderForever", () => {
  it("removes the subtree with every note in it, live or trashed, and their versions, marking each", async () => {
    const f = await fixture();
    const top = (await f.repo.createFolder("top", null))!;
    const sub = (await f.repo.createFolder("sub", top.id))!;
    const keep = (await f.repo.createFolder("keep", null))!;
    const live = await f.repo.createNote({ folderId: sub.id, content: "v" });
    const trashed = await f.repo.createNote({ folderId: top.id });
    const outside = await f.repo.createNote({ folderId: keep.id });
    await f.repo.saveManualVersion(live.id);
    await f.repo.trashNotes([trashed.id]);
    f.events.length = 0;
    await f.repo.deleteFolderForever(top.id);
    expect(f.events).toHaveLength(1);
    expect([...f.events[0].notesGone!].sort()).toEqual([live.id, trashed.id].sort());
    expect([...f.events[0].foldersGone!].sort()).toEqual([top.id, sub.id].sort());
    const { notes, folders } = await f.repo.loadAll();
    expect(notes.map((n) => n.id)).toEqual([outside.id]);
    expect(folders.map((x) => x.id)).toEqual([keep.id]);
    expect(await f.db.getAll("versions")).toEqual([]);
    const marks = (await f.db.getAll("ledger")).filter((e) => e.deleted).map((e) => `${e.type}:${e.id}`);
    expect(marks.sort()).toEqual(
      [`folder:${top.id}`, `folder:${sub.id}`, `note:${live.id}`, `note:${trashed.id}`].sort(),
    );
  });

  it("of a trashed folder deletes only what is trashed; live records found inside move up and stay", async () => {
    const f = await fixture();
    const top = (await f.repo.createFolder("top", null))!;
    const bin = (await f.repo.createFolder("bin", top.id))!;
    const binSub = (await f.repo.createFolder("binSub", bin.id))!;
    const trashedNote = await f.repo.createNote({ folderId: binSub.id, content: "trashed" });
    await f.repo.trashFolder(bin.id);
    // What another device's sync writes: a live note and a live sub-folder inside the trashed tree.
    const liveNote = await f.repo.createNote({ content: "moved in elsewhere" });
    const liveSub = (await f.repo.createFolder("liveSub", null))!;
    const inLiveSub = await f.repo.createNote({ folderId: liveSub.id, content: "under liveSub" });
    await f.db.put("notes", { ...liveNote, folderId: binSub.id });
    await f.db.put("folders", { ...liveSub, parentId: bin.id });
    f.events.length = 0;
    expect(await f.repo.emptyTrash()).toBe(3);
    const { notes, folders } = await f.repo.loadAll();
    expect(notes.map((n) => [n.id, n.folderId]).sort()).toEqual(
      [
        [liveNote.id, top.id],
        [inLiveSub.id, liveSub.id],
      ].sort(),
    );
    expect(folders.map((x) => [x.id, x.parentId]).sort()).toEqual(
      [
        [top.id, null],
        [liveSub.id, top.id],
      ].sort(),
    );
    const gone = f.events.flatMap((e) => e.notesGone ?? []);
    expect(gone).toEqual([trashedNote.id]);
    expect(f.events.flatMap((e) => e.notes ?? []).map((n) => n.id)).toEqual([liveNote.id]);
    expect(f.events.flatMap((e) => e.folders ?? []).map((x) => x.id)).toEqual([liveSub.id]);
    // The moves are pending for sync like any local change.
    const pending = (await f.db.getAll("ledger")).filter((e) => e.gen > e.syncedGen && !e.deleted).map((e) => e.id);
    expect(pending).toEqual(expect.arrayContaining([liveNote.id, liveSub.id]));
  });

  it("announces even when nothing was there", async () => {
    const f = await fixture();
    await f.repo.deleteFoldersRaw(["ghost"]);
    await f.repo.deleteFoldersRaw([]);
    expect(f.events).toEqual([{ notesGone: [], foldersGone: [] }]);
    expect(await f.db.getAll("ledger")).toEqual([]);
  });
});
