import { describe, expect, it } from "vitest";
import { mergeHeld, readHeld } from "./held-merge";
import type { ImageRefBody, NoteBody } from "./wire";

const img = (id: string, w = 10): ImageRefBody => ({ id, hash: "a".repeat(64), w, h: 10, sort: 0, created_at: 1 });
const body = (over: Partial<NoteBody> = {}): NoteBody => ({
  folder_id: null,
  title: "",
  content: "one\ntwo\n",
  pinned: false,
  diary_date: null,
  mood: 0,
  created_at: 100,
  updated_at: 200,
  deleted_at: null,
  remind_at: null,
  images: [],
  ...over,
});

describe("mergeHeld", () => {
  const cases: Array<[string, Partial<NoteBody>, Partial<NoteBody>, Partial<NoteBody>, Partial<NoteBody>, boolean]> = [
    // label, pushed, local, merged, expected fields, conflicted
    [
      "text changed far apart keeps both",
      {},
      { content: "one by local\ntwo\n" },
      { content: "one\ntwo by server\n" },
      { content: "one by local\ntwo by server\n" },
      false,
    ],
    [
      "the same line changed both ways: local wins, conflicted",
      {},
      { content: "one\nlocal\n" },
      { content: "one\nserver\n" },
      { content: "one\nlocal\n" },
      true,
    ],
    [
      "a field only the merge changed is taken",
      {},
      { content: "x" },
      { pinned: true, folder_id: "f-1" },
      { content: "x", pinned: true, folder_id: "f-1" },
      false,
    ],
    ["a field both changed goes the local way", { mood: 1 }, { mood: 2 }, { mood: 3 }, { mood: 2 }, false],
    [
      "a diary date clears the folder",
      {},
      { diary_date: "2026-12-24" },
      { folder_id: "f-1" },
      { diary_date: "2026-12-24", folder_id: null },
      false,
    ],
    [
      "times: the earlier creation, the later change",
      {},
      { created_at: 90, updated_at: 300 },
      { created_at: 80, updated_at: 250 },
      { created_at: 80, updated_at: 300 },
      false,
    ],
    [
      "images removed locally go unless the merge changed them",
      { images: [img("i1"), img("i2")] },
      { images: [] },
      { images: [img("i1"), img("i2", 99), img("i3")] },
      { images: [img("i2", 99), img("i3")] },
      false,
    ],
    [
      "images added on both sides are all kept",
      {},
      { images: [img("i1")] },
      { images: [img("i2")] },
      { images: [img("i2"), img("i1")] },
      false,
    ],
  ];
  it.each(cases)("%s", (_label, pushed, local, merged, want, conflicted) => {
    const out = mergeHeld({ rev: 5, pushed: body(pushed), merged: body(merged) }, body(local));
    expect(out).toEqual({ body: body(want), conflicted });
  });

  it("texts too long to merge keep the local one and say so", () => {
    const long = "w ".repeat(210_000);
    const out = mergeHeld(
      { rev: 2, pushed: body({ content: long }), merged: body({ content: `${long}server` }) },
      body({ content: `local${long}` }),
    );
    expect(out.body.content).toBe(`local${long}`);
    expect(out.conflicted).toBe(true);
  });
});

describe("readHeld", () => {
  it.each([
    null,
    3,
    { rev: "2", pushed: {}, merged: {} },
    { rev: 2, pushed: null, merged: {} },
    { rev: Infinity, pushed: {}, merged: {} },
  ])("refuses %j", (v) => {
    expect(readHeld(v)).toBeNull();
  });
  it("reads back what was stored", () => {
    const h = { rev: 4, pushed: body(), merged: body({ content: "m" }) };
    expect(readHeld(structuredClone(h))).toEqual(h);
  });
});
