import { describe, expect, it } from "vitest";
import type { Note } from "../../core/index";
import { seededRandom } from "../../tests/support/seeded-random";
import { autoOpenNote, groupList, sortNotes, type AutoOpenFacts } from "./lists";
import { mergeInOrder, noteOrder } from "./note-order";
import type { Route, Scope } from "./route";

const NOW = new Date(2025, 5, 15, 12, 0).getTime(); // a Sunday noon, local time
const DAY = 86_400_000;

function note(id: string, o: Partial<Note> = {}): Note {
  return {
    id,
    folderId: null,
    title: id,
    content: "",
    pinned: false,
    createdAt: NOW,
    updatedAt: NOW,
    deletedAt: null,
    diaryDate: null,
    mood: 0,
    remindAt: null,
    images: [],
    tags: [],
    chars: 0,
    ...o,
  };
}

describe("ordering", () => {
  const notes = [
    note("b", { updatedAt: NOW - 1, createdAt: NOW - 5 * DAY }),
    note("a", { updatedAt: NOW - 2, createdAt: NOW - 1 * DAY, pinned: true, deletedAt: NOW - 9 }),
    note("c", { updatedAt: NOW - 3, createdAt: NOW - 2 * DAY, deletedAt: NOW - 1 }),
    note("阿", { updatedAt: NOW - 4, createdAt: NOW }),
  ];
  it.each([
    ["updated", false, ["a", "b", "c", "阿"]],
    ["created", false, ["a", "阿", "c", "b"]],
    ["title", false, ["a", "阿", "b", "c"]],
    ["updated", true, ["c", "a", "b", "阿"]],
  ] as const)("by %s (trash: %s)", (sort, trash, ids) => {
    expect(sortNotes(notes, sort, trash).map((n) => n.id)).toEqual(ids);
  });

  it("keeps ties in source order and leaves its input alone", () => {
    const tied = [note("x"), note("y"), note("z")];
    expect(sortNotes(tied, "updated", false).map((n) => n.id)).toEqual(["x", "y", "z"]);
    expect(sortNotes(tied, "updated", false)).not.toBe(tied);
  });
});

describe("ordering slices as they are read", () => {
  // Few distinct times, titles and pins, so that ties abound.
  function randomNotes(seed: number, count: number): Note[] {
    const r = seededRandom(seed);
    const next = (n: number) => Math.floor(r() * n);
    return Array.from({ length: count }, (_, i) =>
      note(`n${i}`, {
        title: ["甲", "乙", "b", "A", ""][next(5)],
        content: ["", "正文", "# 标题"][next(3)],
        pinned: next(4) === 0,
        updatedAt: NOW - next(6),
        createdAt: NOW - next(6),
      }),
    );
  }
  it.each(["updated", "created", "title"] as const)("merging sorted slices gives the stable sort by %s", (sort) => {
    const order = noteOrder(sort);
    for (let seed = 1; seed <= 40; seed++) {
      const notes = randomNotes(seed, 1 + (seed % 23) * 3);
      const slice = 1 + (seed % 7);
      let merged: Note[] = [];
      for (let i = 0; i < notes.length; i += slice)
        merged = mergeInOrder(merged, [...notes.slice(i, i + slice)].sort(order), order);
      expect(merged.map((n) => n.id)).toEqual(sortNotes(notes, sort, false).map((n) => n.id));
    }
  });
});

describe("date groups", () => {
  const at = (offsetDays: number, hour = 9) => new Date(2025, 5, 15 + offsetDays, hour).getTime();
  const list = [
    note("p", { pinned: true, updatedAt: at(-40) }),
    note("t1", { updatedAt: at(0, 11) }),
    note("t2", { updatedAt: at(0, 0) }),
    note("y", { updatedAt: at(-1, 23) }),
    note("w1", { updatedAt: at(-3) }),
    note("w2", { updatedAt: at(-6) }),
    note("m", { updatedAt: at(-20) }),
    note("old", { updatedAt: new Date(2025, 1, 3).getTime() }),
    note("older", { updatedAt: new Date(2024, 11, 30).getTime() }),
  ];

  it("labels runs of notes by day distance, pins first", () => {
    expect(groupList(list, "updated", false, NOW).map((g) => [g.label, g.notes.map((n) => n.id)])).toEqual([
      ["置顶", ["p"]],
      ["今天", ["t1", "t2"]],
      ["昨天", ["y"]],
      ["近 7 天", ["w1", "w2"]],
      ["近 30 天", ["m"]],
      ["2月", ["old"]],
      ["2024年12月", ["older"]],
    ]);
  });

  it.each([
    ["title", false],
    ["updated", true],
  ] as const)("gives one unlabelled group by %s (trash: %s)", (sort, trash) => {
    expect(groupList(list, sort, trash, NOW).map((g) => g.label)).toEqual([null]);
  });
});

describe("the note a wide list opens by itself", () => {
  const all: Scope = { kind: "all" };
  const work: Scope = { kind: "tag", tag: "work" };
  const facts: AutoOpenFacts = { wide: true, hasDraft: false, filter: "", first: "n1" };
  const at = (scope: Scope, note: string | null = null): Route => ({ scope, note });

  it("is the first listed note while nothing is open", () => {
    expect(autoOpenNote(work, at(work), facts)).toBe("n1");
    expect(autoOpenNote({ kind: "folder", id: "f" }, at({ kind: "folder", id: "f" }), facts)).toBe("n1");
  });

  it("is none for a list whose scope the route has already left", () => {
    // The all-notes list still drawn when the route has moved on to a tag with no note open.
    expect(autoOpenNote(all, at(work), facts)).toBeNull();
    expect(autoOpenNote(work, at({ kind: "tag", tag: "home" }), facts)).toBeNull();
  });

  it("is none with a note open, a pending draft, a filter, in the trash, outside the wide layout or for an empty list", () => {
    expect(autoOpenNote(all, at(all, "x"), facts)).toBeNull();
    expect(autoOpenNote(all, at(all), { ...facts, hasDraft: true })).toBeNull();
    expect(autoOpenNote(all, at(all), { ...facts, filter: " plan " })).toBeNull();
    expect(autoOpenNote(all, at(all), { ...facts, filter: "  " })).toBe("n1");
    expect(autoOpenNote({ kind: "trash" }, at({ kind: "trash" }), facts)).toBeNull();
    expect(autoOpenNote(all, at(all), { ...facts, wide: false })).toBeNull();
    expect(autoOpenNote(all, at(all), { ...facts, first: null })).toBeNull();
  });
});
