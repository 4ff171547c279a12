// Matching this device's notebook against the server's after a ledger reset (a new epoch, another
// account or server). Every local record is then pending at revision 0, with no shared base: a
// push would make the server merge two texts that have no common ancestor. Instead the first pull
// compares each note the server already holds with the local one, so equal text pushes nothing
// and different text is never merged into one: the note takes the server's text and the local
// text is kept as a note of its own (and as the note's before-sync-merge version).
import type { Note } from "../model/records";
import { countChars, displayTitle, extractTags } from "../text/index";
import type { FolderBody, NoteBody } from "./wire";

/** What follows the title of a note that keeps a text the other version replaced. */
export const CONFLICT_SUFFIX = "（冲突副本）";

export type Match = "equal" | "same-text" | "different";

/** How the local note compares with the server's: fully, by title and text only, or not at all. */
export function matchNote(local: Note, localBody: NoteBody, remote: NoteBody): Match {
  if (local.title !== remote.title || local.content !== remote.content) return "different";
  return JSON.stringify(localBody) === JSON.stringify(remote) ? "equal" : "same-text";
}

export function folderMatches(localBody: FolderBody, remote: FolderBody): boolean {
  return JSON.stringify(localBody) === JSON.stringify(remote);
}

/**
 * The text from which the copy's id is made: two devices that hold the same local text make the
 * same copy, so it is never duplicated, and different texts never share an id.
 */
export function copyIdText(local: Note): string {
  return [local.id, "local-copy", local.title, local.content].join("|");
}

/**
 * A note of its own for the local text of `local`, in the same folder, with the same images. Its
 * times are the local note's, not the clock's: every device holding that text makes the same copy.
 */
export function conflictCopy(local: Note, id: string): Note {
  return {
    id,
    folderId: local.diaryDate !== null ? null : local.folderId,
    title: displayTitle(local.title, local.content) + CONFLICT_SUFFIX,
    content: local.content,
    pinned: false,
    createdAt: local.updatedAt,
    updatedAt: local.updatedAt,
    deletedAt: null,
    diaryDate: null,
    mood: 0,
    remindAt: null,
    images: local.images,
    tags: extractTags(local.content),
    chars: countChars(local.content),
  };
}

/** A built-in welcome note as it was made and never touched: the one sign-in may drop. */
export function isUntouchedWelcome(note: Note, title: string, content: string): boolean {
  return (
    note.title === title && note.content === content && note.updatedAt === note.createdAt && note.images.length === 0
  );
}
