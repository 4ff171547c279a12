// Folder names and the folder tree as the store sees it: pure functions over folder records.

import { cutUnits } from "../text/index";
import type { Folder } from "./records";

/** Longest folder name this device writes, in UTF-16 code units. */
export const FOLDER_NAME_MAX = 200;

/** The name as stored: trimmed and cut to `FOLDER_NAME_MAX`; null when nothing is left. */
export function cleanFolderName(name: unknown): string | null {
  if (typeof name !== "string") return null;
  // Trimmed again after the cut so a cut landing after a space still yields a trimmed name.
  const cut = cutUnits(name.trim(), FOLDER_NAME_MAX).trimEnd();
  return cut === "" ? null : cut;
}

/**
 * Every descendant of `id` (not `id` itself), live or trashed. Parent cycles from other devices
 * cannot loop: each folder is visited once.
 */
export function descendantFolders(folders: readonly Folder[], id: string): Set<string> {
  const children = new Map<string, string[]>();
  for (const f of folders) {
    if (f.parentId === null) continue;
    const list = children.get(f.parentId);
    if (list) list.push(f.id);
    else children.set(f.parentId, [f.id]);
  }
  const seen = new Set<string>();
  const stack = [...(children.get(id) ?? [])];
  while (stack.length > 0) {
    const next = stack.pop()!;
    if (next === id || seen.has(next)) continue;
    seen.add(next);
    for (const c of children.get(next) ?? []) stack.push(c);
  }
  return seen;
}

/** Ids of the folders that are not in the trash. */
export function liveFolderIds(folders: readonly Folder[]): Set<string> {
  const ids = new Set<string>();
  for (const f of folders) if (f.deletedAt === null) ids.add(f.id);
  return ids;
}

/** What deleting folders for good removes, and the live records found inside that move out. */
export interface FolderDeletion {
  readonly folders: Set<string>;
  readonly notes: string[];
  /** Live sub-folders found in a trashed folder, with their new parent. */
  readonly movedFolders: Map<string, string | null>;
  /** Live notes found in a trashed folder, with their new folder. */
  readonly movedNotes: Map<string, string | null>;
}

/**
 * Plans the deletion of `ids` for good. A live folder goes with everything below it. A trashed
 * folder takes only what is trashed: another device may have moved a live note or made a live
 * sub-folder inside it since, and those were never the user's to lose. They move to the nearest
 * live folder above (or the top) and stay.
 */
export function planFolderDeletion(
  folders: readonly Folder[],
  notes: readonly { readonly id: string; readonly folderId: string | null; readonly deletedAt: number | null }[],
  ids: readonly string[],
): FolderDeletion {
  const byId = new Map(folders.map((f) => [f.id, f]));
  const children = new Map<string, Folder[]>();
  for (const f of folders) {
    if (f.parentId === null || f.parentId === f.id) continue;
    const list = children.get(f.parentId);
    if (list) list.push(f);
    else children.set(f.parentId, [f]);
  }
  const whole = new Set<string>();
  const trashedOnly = new Set<string>();
  for (const id of ids) {
    const root = byId.get(id);
    if (root === undefined) continue;
    if (root.deletedAt === null) {
      whole.add(id);
      for (const d of descendantFolders(folders, id)) whole.add(d);
      continue;
    }
    const stack = [root];
    while (stack.length > 0) {
      const f = stack.pop()!;
      if (trashedOnly.has(f.id)) continue;
      trashedOnly.add(f.id);
      for (const c of children.get(f.id) ?? []) if (c.deletedAt !== null) stack.push(c);
    }
  }
  for (const id of whole) trashedOnly.delete(id);
  const doomed = new Set([...whole, ...trashedOnly]);
  const liveAbove = (id: string): string | null => {
    const seen = new Set<string>();
    let at = byId.get(id)?.parentId ?? null;
    while (at !== null && !seen.has(at)) {
      seen.add(at);
      const f = byId.get(at);
      if (f === undefined) return null;
      if (f.deletedAt === null && !doomed.has(at)) return at;
      at = f.parentId;
    }
    return null;
  };
  const movedFolders = new Map<string, string | null>();
  for (const f of folders) {
    if (doomed.has(f.id) || f.deletedAt !== null || f.parentId === null || !trashedOnly.has(f.parentId)) continue;
    movedFolders.set(f.id, liveAbove(f.parentId));
  }
  const gone: string[] = [];
  const movedNotes = new Map<string, string | null>();
  for (const n of notes) {
    if (n.folderId === null || !doomed.has(n.folderId)) continue;
    if (n.deletedAt !== null || whole.has(n.folderId)) gone.push(n.id);
    else movedNotes.set(n.id, liveAbove(n.folderId));
  }
  return { folders: doomed, notes: gone, movedFolders, movedNotes };
}
