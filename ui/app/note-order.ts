// The order of note lists outside the trash, apart from the lists themselves so that the read at
// the start of the page can put the notes in that order while they arrive.

import type { Note } from "../../core/model/records";
import { compareChinese } from "../../core/text/collation";
import { titleAndSnippetOf } from "../../core/text/titles";
import type { SortOrder } from "./settings";

export type NoteOrder = (a: Note, b: Note) => number;

const byPin = (a: Note, b: Note) => Number(b.pinned) - Number(a.pinned);

const ORDERS: Readonly<Record<SortOrder, NoteOrder>> = {
  updated: (a, b) => byPin(a, b) || b.updatedAt - a.updatedAt,
  created: (a, b) => byPin(a, b) || b.createdAt - a.createdAt,
  title: (a, b) =>
    byPin(a, b) || compareChinese(titleAndSnippetOf(a).title, titleAndSnippetOf(b).title) || b.updatedAt - a.updatedAt,
};

/** Pins first, then by the sort setting. */
export function noteOrder(sort: SortOrder): NoteOrder {
  return ORDERS[sort];
}

/**
 * Two lists in `order` as one, the notes of `earlier` first where they tie: merging each slice
 * of a read, sorted on its own, gives what a stable sort of all the slices in turn gives. Each
 * note of the short `later` finds its place by halving, so the last slice of a big read costs a
 * few comparisons per note rather than one per note read before it.
 */
export function mergeInOrder(earlier: readonly Note[], later: readonly Note[], order: NoteOrder): Note[] {
  const out = new Array<Note>(earlier.length + later.length);
  let i = 0;
  let k = 0;
  for (const note of later) {
    // The first note of `earlier` from `i` on that `note` goes before.
    let lo = i;
    let hi = earlier.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (order(note, earlier[mid]) < 0) hi = mid;
      else lo = mid + 1;
    }
    while (i < lo) out[k++] = earlier[i++];
    out[k++] = note;
  }
  while (i < earlier.length) out[k++] = earlier[i++];
  return out;
}
