import { describe, expect, it } from "vitest";
import { DAY_MS } from "../text/index";
import type { Note } from "../model/records";
import { MINUTE, T0, fixture } from "./test-support";

const gen = async (f: { db: import("./schema").TamblorDB }, id: string) =>
  (await f.db.get("ledger", ["note", id]))?.gen;

describe("createNote", () => {
  it("fills defaults, derives tags and chars, marks the ledger and logs the text as written today", async () => {
    const f = await fixture();
    const note = await f.repo.createNote({
      title: "T",
      content: "读书 #Book 和 #book #读书",
      createdAt: T0 - 365 * DAY_MS,
    });
    expect(note).toMatchObject({
      folderId: null,
      title: "T",
      pinned: false,
      createdAt: T0 - 365 * DAY_MS,
      updatedAt: T0,
      deletedAt: null,
      diaryDate: null,
      mood: 0,
      remindAt: null,
      images: [],
      tags: ["book", "读书"],
    });
    expect(Object.keys(note)).toEqual([
      "id",
      "folderId",
      "title",
      "content",
      "pinned",
      "createdAt",
      "updatedAt",
      "deletedAt",
      "diaryDate",
      "mood",
      "remindAt",
      "images",
      "tags",
      "chars",
    ]);
    expect(await f.repo.getNote(note.id)).toEqual(note);
    expect(f.events).toEqual([{ notes: [note] }]);
    expect(f.events[0].notes![0]).toBe(note);
    expect(await gen(f, note.id)).toBe(1);
    expect(await f.repo.writingLog()).toEqual({ "2024-05-01": note.chars });
  });

  it.each([
    ["a live folder is kept", "live", null, "live"],
    ["a diary entry is in no folder", "live", "2024-05-01", null],
    ["a trashed folder is not used", "trashed", null, null],
    ["a missing folder is not used", "nope", null, null],
  ])("%s", async (_label, folder, diaryDate, expected) => {
    const f = await fixture();
    const live = (await f.repo.createFolder("活", null))!;
    const trashed = (await f.repo.createFolder("废", null))!;
    await f.repo.trashFolder(trashed.id);
    const ids: Record<string, string> = { live: live.id, trashed: trashed.id, nope: "nope" };
    const note = await f.repo.createNote({ folderId: ids[folder], diaryDate });
    expect(note.folderId).toBe(expected === null ? null : ids[expected]);
  });

  it("replaces a note with the same id", async () => {
    const f = await fixture();
    await f.repo.createNote({ id: "fixed-id", content: "one" });
    await f.repo.createNote({ id: "fixed-id", content: "two" });
    expect((await f.repo.loadAll()).notes.map((n) => n.content)).toEqual(["two"]);
    expect(await gen(f, "fixed-id")).toBe(2);
  });
});

describe("fields of the wrong type", () => {
  it.each([
    ["content", { content: 42 }],
    ["title", { title: null }],
    ["pinned", { pinned: "yes" }],
    ["diaryDate", { diaryDate: "2024-5-1" }],
    ["folderId", { folderId: 7 }],
  ])("a %s like %j is refused with a clear error and nothing is written", async (field, bad) => {
    const f = await fixture();
    const note = await f.repo.createNote({ content: "keep" });
    const before = await f.db.getAll("notes");
    await expect(f.repo.createNote(bad as never)).rejects.toThrow(new RegExp(`note ${field} must be`));
    await expect(f.repo.updateNote(note.id, bad as never)).rejects.toThrow(TypeError);
    expect(await f.db.getAll("notes")).toEqual(before);
    expect(f.events).toHaveLength(1);
  });

  it("createNote refuses a non-text id and a time that is not a number", async () => {
    const f = await fixture();
    await expect(f.repo.createNote({ id: {} as never })).rejects.toThrow(/note id/);
    await expect(f.repo.createNote({ createdAt: Number.NaN })).rejects.toThrow(/note createdAt/);
    expect(await f.db.getAll("ledger")).toEqual([]);
  });
});

describe("updateNote", () => {
  it("writes nothing, marks nothing and announces nothing when nothing differs", async () => {
    const f = await fixture();
    const note = await f.repo.createNote({ title: "a", content: "b", mood: 2 });
    f.at(MINUTE);
    const same = await f.repo.updateNote(note.id, {
      title: "a",
      content: "b",
      mood: 2.7,
      pinned: false,
      diaryDate: null,
      folderId: null,
    });
    expect(same).toEqual(note);
    expect(f.events).toHaveLength(1);
    expect(await gen(f, note.id)).toBe(1);
    expect(await f.repo.listVersions(note.id)).toEqual([]);
  });

  it("returns null for a missing note", async () => {
    const f = await fixture();
    expect(await f.repo.updateNote("missing", { content: "x" })).toBeNull();
    expect(f.events).toEqual([]);
  });

  it("re-derives tags and chars from new content and announces the stored record", async () => {
    const f = await fixture();
    const note = await f.repo.createNote({ content: "#a" });
    f.at(MINUTE);
    const next = (await f.repo.updateNote(note.id, { content: "#b #c" }))!;
    expect(next).toMatchObject({ tags: ["b", "c"], chars: 4, updatedAt: T0 + MINUTE });
    expect(f.events.at(-1)).toEqual({ notes: [next] });
    expect(await f.repo.getNote(note.id)).toEqual(next);
    expect(await gen(f, note.id)).toBe(2);
  });

  it.each([
    [7, 5],
    [-3, 0],
    [3.9, 3],
    [-0.5, 0],
    [Number.NaN, 0],
  ])("mood %d is stored as %d", async (mood, stored) => {
    const f = await fixture();
    const note = await f.repo.createNote({ mood: 1 });
    expect((await f.repo.updateNote(note.id, { mood }))!.mood).toBe(stored);
  });

  it("a diary date takes the note out of its folder; a folder patch goes through the live check", async () => {
    const f = await fixture();
    const folder = (await f.repo.createFolder("F", null))!;
    const note = await f.repo.createNote({ folderId: folder.id });
    expect((await f.repo.updateNote(note.id, { folderId: "ghost" }))!.folderId).toBeNull();
    await f.repo.updateNote(note.id, { folderId: folder.id });
    const diary = (await f.repo.updateNote(note.id, { diaryDate: "2024-05-01" }))!;
    expect(diary).toMatchObject({ diaryDate: "2024-05-01", folderId: null });
  });

  it("never moves updatedAt back behind a future time from another device", async () => {
    const f = await fixture();
    const note = await f.repo.createNote({ updatedAt: T0 + DAY_MS });
    expect((await f.repo.updateNote(note.id, { content: "x" }))!.updatedAt).toBe(T0 + DAY_MS);
  });

  it.each([
    ["growing 100 → 130 logs 30", 100, 130, true, 30],
    ["shrinking 120 → 100 logs nothing", 120, 100, true, 0],
    ["growing without countWriting logs nothing", 100, 130, false, 0],
  ])("%s", async (_label, from, to, countWriting, logged) => {
    const f = await fixture();
    const note = await f.repo.createNote({ content: "字".repeat(from) });
    await f.repo.updateNote(note.id, { content: "字".repeat(to) }, { countWriting });
    expect((await f.repo.writingLog())["2024-05-01"]).toBe(from + logged);
  });
});

describe("batch note operations", () => {
  async function three() {
    const f = await fixture();
    const notes: Note[] = [];
    for (const content of ["a", "b", "c"]) notes.push(await f.repo.createNote({ content }));
    f.events.length = 0;
    f.at(MINUTE);
    return { f, ids: notes.map((n) => n.id) };
  }

  it("changes each note once, skips missing and unchanged ones, and announces one event", async () => {
    const { f, ids } = await three();
    await f.repo.setPinned([ids[0]], true);
    const changed = await f.repo.setPinned([ids[0], "missing", ids[1], ids[1], ids[2]], true);
    expect(changed.map((n) => n.id)).toEqual([ids[1], ids[2]]);
    expect(changed.every((n) => n.pinned && n.updatedAt === T0 + MINUTE)).toBe(true);
    expect(f.events.map((e) => e.notes!.length)).toEqual([1, 2]);
    expect([await gen(f, ids[0]), await gen(f, ids[1])]).toEqual([2, 2]);
  });

  it("an empty batch does nothing", async () => {
    const { f } = await three();
    expect(await f.repo.trashNotes([])).toEqual([]);
    expect(f.events).toEqual([]);
  });

  it("trash and restore; a restored note whose folder went to the trash lands in no folder", async () => {
    const { f, ids } = await three();
    const keep = (await f.repo.createFolder("留", null))!;
    const gone = (await f.repo.createFolder("走", null))!;
    await f.repo.moveNotes([ids[0]], keep.id);
    await f.repo.moveNotes([ids[1]], gone.id);
    const trashed = await f.repo.trashNotes(ids);
    expect(trashed.map((n) => n.deletedAt)).toEqual([T0 + MINUTE, T0 + MINUTE, T0 + MINUTE]);
    await f.repo.trashFolder(gone.id);
    const restored = await f.repo.restoreNotes([...ids, ids[0]]);
    expect(restored.map((n) => [n.deletedAt, n.folderId])).toEqual([
      [null, keep.id],
      [null, null],
      [null, null],
    ]);
    expect(await f.repo.restoreNotes(ids)).toEqual([]);
  });

  it("moveNotes leaves diary entries alone and takes a dead target as no folder", async () => {
    const { f, ids } = await three();
    const folder = (await f.repo.createFolder("F", null))!;
    const diary = await f.repo.createNote({ diaryDate: "2024-04-30" });
    const moved = await f.repo.moveNotes([ids[0], diary.id], folder.id);
    expect(moved.map((n) => n.id)).toEqual([ids[0]]);
    expect((await f.repo.moveNotes([ids[0]], "ghost")).map((n) => n.folderId)).toEqual([null]);
  });

  it("setMood clamps and skips an unchanged mood", async () => {
    const { f, ids } = await three();
    expect((await f.repo.setMood(ids[0], 9)).map((n) => n.mood)).toEqual([5]);
    expect(await f.repo.setMood(ids[0], 5.5)).toEqual([]);
  });

  it("deleteNotesForever removes notes with their versions and leaves deletion marks", async () => {
    const { f, ids } = await three();
    await f.repo.saveManualVersion(ids[0]);
    await f.repo.deleteNotesForever([ids[0], "missing"]);
    expect(f.events).toEqual([{ notesGone: [ids[0]] }]);
    expect(await f.repo.getNote(ids[0])).toBeUndefined();
    expect(await f.db.getAll("versions")).toEqual([]);
    expect(await f.db.get("ledger", ["note", ids[0]])).toMatchObject({ gen: 2, deleted: true, q: 1 });
    await f.repo.deleteNotesForever(["missing"]);
    expect(f.events).toHaveLength(1);
  });
});

describe("loading the notebook", () => {
  it("reads every note across slices, and shows each slice as it arrives", async () => {
    const f = await fixture();
    const base = await f.repo.createNote({ content: "base" });
    const ids = Array.from({ length: 1234 }, (_, i) => `n-${String(i).padStart(5, "0")}`);
    const tx = f.db.transaction("notes", "readwrite");
    await Promise.all(ids.map((id) => tx.store.put({ ...base, id, content: id })));
    await tx.done;
    const slices: number[] = [];
    const { notes } = await f.repo.loadAll((slice) => slices.push(slice.length));
    expect(notes.map((n) => n.id)).toEqual([...ids, base.id].sort());
    expect(slices.length).toBeGreaterThan(2);
    expect(slices.reduce((a, b) => a + b, 0)).toBe(notes.length);
  });
});

describe("trash retention", () => {
  it("purgeExpired keeps an item trashed exactly 30 days ago and removes one a millisecond older", async () => {
    const f = await fixture();
    const old = await f.repo.createNote({ content: "old" });
    const edge = await f.repo.createNote({ content: "edge" });
    const folder = (await f.repo.createFolder("old", null))!;
    f.at(0);
    await f.repo.trashNotes([old.id]);
    await f.repo.trashFolder(folder.id);
    f.at(1);
    await f.repo.trashNotes([edge.id]);
    f.at(30 * DAY_MS + 1);
    expect(await f.repo.purgeExpired(30)).toBe(2);
    const { notes, folders } = await f.repo.loadAll();
    expect(notes.map((n) => n.id)).toEqual([edge.id]);
    expect(folders).toEqual([]);
  });

  it("purgeExpired over an earlier read keeps what was restored since and checks only what it was offered", async () => {
    const f = await fixture();
    const restored = await f.repo.createNote({ content: "restored" });
    const expired = await f.repo.createNote({ content: "expired" });
    const unseen = await f.repo.createNote({ content: "unseen" });
    f.at(0);
    await f.repo.trashNotes([restored.id, expired.id, unseen.id]);
    const read = (await f.repo.loadAll()).notes.filter((n) => n.id !== unseen.id);
    await f.repo.restoreNotes([restored.id]);
    f.at(31 * DAY_MS);
    expect(await f.repo.purgeExpired(30, read)).toBe(1);
    const left = (await f.repo.loadAll()).notes.map((n) => n.content).sort();
    expect(left).toEqual(["restored", "unseen"]);
  });

  it("emptyTrash counts trashed notes and folders and leaves live ones", async () => {
    const f = await fixture();
    const live = await f.repo.createNote({ content: "live" });
    const dead = await f.repo.createNote({ content: "dead" });
    const folder = (await f.repo.createFolder("F", null))!;
    await f.repo.trashNotes([dead.id]);
    await f.repo.trashFolder(folder.id);
    expect(await f.repo.emptyTrash()).toBe(2);
    expect((await f.repo.loadAll()).notes.map((n) => n.id)).toEqual([live.id]);
    expect(await f.repo.emptyTrash()).toBe(0);
  });
});

describe("images and blobs", () => {
  const blob = (hash: string) => ({ hash, mime: "image/png", data: new Uint8Array([1, 2]), size: 2 });

  it("appends, removes and reorders images, renumbering after a shift", async () => {
    const f = await fixture();
    const note = await f.repo.createNote({});
    await f.repo.addImages(note.id, [
      { hash: "h1", w: 1, h: 1 },
      { hash: "h2", w: 2, h: 2 },
    ]);
    const withThree = (await f.repo.addImages(note.id, [{ hash: "h3", w: 3, h: 3 }]))!;
    expect(withThree.images.map((i) => [i.hash, i.sort, i.createdAt])).toEqual([
      ["h1", 0, T0],
      ["h2", 1, T0],
      ["h3", 2, T0],
    ]);
    const [first, second, third] = withThree.images;
    const events = f.events.length;
    await f.repo.shiftImage(note.id, first.id, -1);
    await f.repo.shiftImage(note.id, third.id, +1);
    await f.repo.shiftImage(note.id, "missing", +1);
    expect(f.events.length).toBe(events);
    await f.repo.removeImage(note.id, second.id);
    await f.repo.shiftImage(note.id, third.id, -1);
    const images = (await f.repo.getNote(note.id))!.images;
    expect([...images].sort((a, b) => a.sort - b.sort).map((i) => [i.hash, i.sort])).toEqual([
      ["h3", 0],
      ["h1", 1],
    ]);
    expect(await f.repo.addImages("missing", [{ hash: "h", w: 1, h: 1 }])).toBeNull();
  });

  it("collects only blobs that no note, live or trashed, uses", async () => {
    const f = await fixture();
    for (const h of ["live", "trashed", "removed"]) await f.repo.putBlob(blob(h));
    const a = (await f.repo.addImages((await f.repo.createNote({})).id, [
      { hash: "live", w: 1, h: 1 },
      { hash: "removed", w: 1, h: 1 },
    ]))!;
    const b = (await f.repo.addImages((await f.repo.createNote({})).id, [{ hash: "trashed", w: 1, h: 1 }]))!;
    await f.repo.trashNotes([b.id]);
    await f.repo.removeImage(a.id, a.images[1].id);
    expect(await f.repo.hasBlob("removed")).toBe(true);
    expect(await f.repo.gcBlobs()).toBe(1);
    expect((await f.db.getAllKeys("blobs")).sort()).toEqual(["live", "trashed"]);
    expect(await f.repo.gcBlobs()).toBe(0);
    expect((await f.repo.getBlob("live"))?.size).toBe(2);
  });

  it("finds the images of every note when the notebook is read in several slices", async () => {
    const f = await fixture();
    const count = 1234; // more than two slices
    // Stored by an earlier start: this window has no memory of them.
    for (const h of ["first", "last", "orphan"]) await f.db.put("blobs", blob(h));
    const notes = Array.from({ length: count }, (_, i) => ({
      id: `n-${String(i).padStart(5, "0")}`,
      images: [] as { hash: string }[],
    }));
    notes[0].images.push({ hash: "first" });
    notes[count - 1].images.push({ hash: "last" });
    const base = await f.repo.createNote({});
    const tx = f.db.transaction("notes", "readwrite");
    await Promise.all(
      notes.map((n) =>
        tx.store.put({
          ...base,
          ...n,
          images: n.images.map((im) => ({ id: `im-${im.hash}`, hash: im.hash, w: 1, h: 1, sort: 0, createdAt: 0 })),
        }),
      ),
    );
    await tx.done;
    expect(await f.repo.gcBlobs()).toBe(1);
    expect((await f.db.getAllKeys("blobs")).sort()).toEqual(["first", "last"]);
  });

  it("a blob stored for an import that has not attached it yet survives collection", async () => {
    const f = await fixture();
    await f.repo.putBlob(blob("pending"));
    expect(await f.repo.gcBlobs()).toBe(0);
    await f.repo.addImages((await f.repo.createNote({})).id, [{ hash: "pending", w: 1, h: 1 }]);
    await f.repo.deleteNotesForever((await f.repo.loadAll()).notes.map((n) => n.id));
    expect(await f.repo.gcBlobs()).toBe(1);
  });
});

describe("writing log", () => {
  it("keeps the latest 400 days", async () => {
    const f = await fixture();
    for (let day = 0; day <= 400; day++) {
      f.at(day * DAY_MS);
      await f.repo.createNote({ content: "x" });
    }
    const log = await f.repo.writingLog();
    const keys = Object.keys(log).sort();
    expect(keys).toHaveLength(400);
    expect(keys[0]).toBe("2024-05-02");
    expect(keys.at(-1)).toBe("2025-06-05");
  });

  it("adds up within a day and uses the local day", async () => {
    const f = await fixture();
    // 23:30 in Shanghai is still 2024-05-01 although UTC has moved on.
    f.at(13.5 * 60 * MINUTE);
    await f.repo.createNote({ content: "abc" });
    await f.repo.createNote({ content: "de" });
    f.at(14.5 * 60 * MINUTE);
    await f.repo.createNote({ content: "f" });
    expect(await f.repo.writingLog()).toEqual({ "2024-05-01": 5, "2024-05-02": 1 });
  });
});

describe("listeners", () => {
  it("are called in order, can be removed, and a throwing one does not fail the change", async () => {
    const f = await fixture();
    const calls: string[] = [];
    f.repo.onChange(() => {
      calls.push("throws");
      throw new Error("listener bug");
    });
    const off = f.repo.onChange(() => calls.push("second"));
    const errors = console.error;
    console.error = () => undefined;
    try {
      await expect(f.repo.createNote({})).resolves.toBeDefined();
      off();
      await f.repo.createNote({});
    } finally {
      console.error = errors;
    }
    expect(calls).toEqual(["throws", "second", "throws"]);
    expect(f.events).toHaveLength(2);
  });

  it("loadAll returns notes, folders and the stored profile together", async () => {
    const f = await fixture();
    const note = await f.repo.createNote({});
    const folder = await f.repo.createFolder("F", null);
    const profile = { phrases: ["你好"], templates: [], dailyGoal: 500 };
    await f.repo.setProfile(profile);
    expect(f.events.at(-1)).toEqual({ profile });
    expect(await f.repo.loadAll()).toEqual({ notes: [note], folders: [folder], profile });
    expect(await f.db.getAll("ledger")).toHaveLength(2);
  });

  it("updateProfile edits what is stored, so edits started together all land", async () => {
    const f = await fixture();
    await f.repo.setProfile({ phrases: ["早"], templates: [], dailyGoal: 0 });
    await Promise.all([
      f.repo.updateProfile((p) => ({ ...p, phrases: [...p.phrases, "午"] })),
      f.repo.updateProfile((p) => ({ ...p, dailyGoal: 500 })),
      f.repo.updateProfile((p) => ({ ...p, phrases: [...p.phrases, "晚"] })),
    ]);
    const stored = { phrases: ["早", "午", "晚"], templates: [], dailyGoal: 500 };
    expect((await f.repo.loadAll()).profile).toEqual(stored);
    expect(f.events.at(-1)).toEqual({ profile: stored });
  });
});
