// The live notes newest first, for the palette's recent list and its search. Typing changes one
// note at a time, so after a few changes the last order is mended rather than sorted again.

import type { Note } from "../../core/index";

/** Beyond this many changed notes a fresh sort is cheaper than mending. */
const MENDED_AT_MOST = 32;

/** Newest first; notes saved in the same millisecond by id, so the order never depends on the map. */
export function byNewest(a: Note, b: Note): number {
  return b.updatedAt - a.updatedAt || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
}

export interface NewestFirst {
  readonly live: readonly Note[];
  readonly sorted: readonly Note[];
}

/** Where `note` goes in `sorted`: the first place whose note comes after it. */
function place(sorted: readonly Note[], note: Note): number {
  let lo = 0;
  let hi = sorted.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (byNewest(sorted[mid], note) < 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** Positions where `live` holds another note than `before`, or null when there are too many. */
function changedPlaces(before: readonly Note[], live: readonly Note[]): number[] | null {
  if (before.length !== live.length) return null;
  const out: number[] = [];
  for (let i = 0; i < live.length; i++) {
    if (before[i] === live[i]) continue;
    if (out.length === MENDED_AT_MOST) return null;
    out.push(i);
  }
  return out;
}

/** The live notes newest first, from the last answer when only a few notes changed since. */
export function newestFirst(last: NewestFirst | null, live: readonly Note[]): NewestFirst {
  if (last?.live === live) return last;
  const changed = last ? changedPlaces(last.live, live) : null;
  if (!last || changed === null) return { live, sorted: [...live].sort(byNewest) };
  const sorted = [...last.sorted];
  for (const i of changed) sorted.splice(place(sorted, last.live[i]), 1);
  for (const i of changed) sorted.splice(place(sorted, live[i]), 0, live[i]);
  return { live, sorted };
}
