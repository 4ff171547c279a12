// Ordering and date grouping of note lists.

import { compareChinese, groupLabel, titleAndSnippetOf, type Note } from "../../core/index";
import type { SortOrder } from "./settings";

export interface NoteGroup {
  readonly label: string | null;
  readonly notes: readonly Note[];
}

export const PINNED_LABEL = "置顶";

/** A new ordered list: the trash by deletion time; elsewhere pins first, then by the sort setting. */
export function sortNotes(notes: readonly Note[], sort: SortOrder, inTrash: boolean): Note[] {
  const list = [...notes];
  if (inTrash) return list.sort((a, b) => (b.deletedAt ?? 0) - (a.deletedAt ?? 0));
  const byPin = (a: Note, b: Note) => Number(b.pinned) - Number(a.pinned);
  switch (sort) {
    case "created":
      return list.sort((a, b) => byPin(a, b) || b.createdAt - a.createdAt);
    case "title":
      return list.sort(
        (a, b) => byPin(a, b) || compareChinese(titleAndSnippetOf(a).title, titleAndSnippetOf(b).title) || b.updatedAt - a.updatedAt,
      );
    case "updated":
      return list.sort((a, b) => byPin(a, b) || b.updatedAt - a.updatedAt);
  }
}

/** Splits an ordered list into date groups (one unlabelled group in the trash or by title). */
export function groupList(notes: readonly Note[], sort: SortOrder, inTrash: boolean, now: number = Date.now()): NoteGroup[] {
  if (inTrash || sort === "title") return notes.length ? [{ label: null, notes }] : [];
  const groups: { label: string; notes: Note[] }[] = [];
  for (const note of notes) {
    const label = note.pinned ? PINNED_LABEL : groupLabel(sort === "created" ? note.createdAt : note.updatedAt, now);
    const last = groups[groups.length - 1];
    if (last && last.label === label) last.notes.push(note);
    else groups.push({ label, notes: [note] });
  }
  return groups;
}
