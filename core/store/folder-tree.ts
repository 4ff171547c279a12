// Folder names and the folder tree as the store sees it: pure functions over folder records.

import { cutUnits } from "../text/index";
import type { Folder } from "../model/records";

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
