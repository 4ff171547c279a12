import { describe, expect, it } from "vitest";
import type { Note } from "../../core/index";
import { seededRandom } from "../../tests/support/seeded-random";
import { byNewest, newestFirst, type NewestFirst } from "./newest-first";

const note = (id: string, updatedAt: number) => ({ id, updatedAt }) as Note;

describe("the live notes newest first", () => {
  it("mended after each change, matches a fresh sort", () => {
    const r = seededRandom(4242);
    const int = (n: number) => Math.floor(r() * n);
    // Few distinct times, so that ties (ordered by id) are common.
    const notes = new Map<string, Note>();
    for (let i = 0; i < 200; i++) notes.set(`n${i}`, note(`n${i}`, int(50)));
    let last: NewestFirst | null = null;
    for (let step = 0; step < 2000; step++) {
      const ids = [...notes.keys()];
      const x = r();
      // Mostly the edits of typing, one note at a time; sometimes many at once, a new note, or one gone.
      const edits = x < 0.8 ? 1 : x < 0.9 ? 1 + int(60) : 0;
      for (let e = 0; e < edits; e++) {
        const id = ids[int(ids.length)];
        notes.set(id, note(id, int(60)));
      }
      if (x >= 0.9 && x < 0.95) notes.set(`m${step}`, note(`m${step}`, int(60)));
      if (x >= 0.95) notes.delete(ids[int(ids.length)]);
      const live = [...notes.values()];
      last = newestFirst(last, live);
      expect(last.sorted, `step ${step}`).toEqual([...live].sort(byNewest));
    }
  });

  it("hands back the same answer for the same notes", () => {
    const live = [note("a", 1), note("b", 2)];
    const first = newestFirst(null, live);
    expect(newestFirst(first, live)).toBe(first);
    expect(first.sorted.map((n) => n.id)).toEqual(["b", "a"]);
  });
});
