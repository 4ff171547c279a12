// Ordering and date grouping of note lists.

import { folderSubtree, groupLabel, startOfDay, type DerivedIndex, type Note } from "../../core/index";
import { noteOrder } from "./note-order";
import { sameScope, type Route, type Scope } from "./route";
import type { SortOrder } from "./settings";

export interface NoteGroup {
  readonly label: string | null;
  readonly notes: readonly Note[];
}

export const PINNED_LABEL = "置顶";

/** The scopes shown as a note list. */
export type ListScope = Extract<Scope, { kind: "all" | "folder" | "tag" | "trash" }>;

/** The scope as a note list, or null for the diary and the to-do view. */
export function asListScope(scope: Scope): ListScope | null {
  return scope.kind === "diary" || scope.kind === "todo" ? null : scope;
}

/** The notes a scope lists, before filtering. */
export function sourceNotes(index: DerivedIndex, scope: ListScope): readonly Note[] {
  switch (scope.kind) {
    case "all":
      return index.plain;
    case "folder": {
      const ids = folderSubtree(index.tree, scope.id);
      return index.plain.filter((n) => n.folderId !== null && ids.has(n.folderId));
    }
    case "tag":
      return index.live.filter((n) => n.tags.includes(scope.tag));
    case "trash":
      return index.trashed;
  }
}
const DAY_AND_A_HALF_MS = 36 * 3_600_000;

/** A new ordered list: the trash by deletion time; elsewhere pins first, then by the sort setting. */
export function sortNotes(notes: readonly Note[], sort: SortOrder, inTrash: boolean): Note[] {
  const list = [...notes];
  if (inTrash) return list.sort((a, b) => (b.deletedAt ?? 0) - (a.deletedAt ?? 0));
  return list.sort(noteOrder(sort));
}

/** Splits an ordered list into date groups (one unlabelled group in the trash or by title). */
export function groupList(
  notes: readonly Note[],
  sort: SortOrder,
  inTrash: boolean,
  now: number = Date.now(),
): NoteGroup[] {
  if (inTrash || sort === "title") return notes.length ? [{ label: null, notes }] : [];
  const groups: { label: string; notes: Note[] }[] = [];
  // The list runs by time, so most notes fall on the day of the note before: reuse that day's label.
  let dayStart = 0;
  let dayEnd = 0;
  let dayLabel = "";
  for (const note of notes) {
    let label: string;
    if (note.pinned) label = PINNED_LABEL;
    else {
      const t = sort === "created" ? note.createdAt : note.updatedAt;
      if (!(t >= dayStart && t < dayEnd)) {
        dayStart = startOfDay(t);
        dayEnd = startOfDay(dayStart + DAY_AND_A_HALF_MS); // next midnight, whatever the day's length
        dayLabel = groupLabel(t, now);
      }
      label = dayLabel;
    }
    const last = groups[groups.length - 1];
    if (last && last.label === label) last.notes.push(note);
    else groups.push({ label, notes: [note] });
  }
  return groups;
}

/** What the wide layout's automatic opening looks at. */
export interface AutoOpenFacts {
  readonly wide: boolean;
  readonly hasDraft: boolean;
  readonly filter: string;
  /** The first listed note, if any. */
  readonly first: string | null;
}

/**
 * The note a list of `scope` opens by itself on `route`, or null. A list still on screen for a
 * scope the route has already left opens nothing: the route's own list is about to replace it.
 */
export function autoOpenNote(scope: Scope, route: Route, f: AutoOpenFacts): string | null {
  if (!f.wide || route.note !== null || f.hasDraft || scope.kind === "trash" || f.filter.trim() !== "") return null;
  return sameScope(scope, route.scope) ? f.first : null;
}
