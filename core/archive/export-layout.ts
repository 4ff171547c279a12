// Where each note of a whole export goes: the dated root, folders as directories (live folders
// only, cycles cut), diary entries in their own directory, one name set per directory.

import type { Folder, Note } from "../store/records";
import { safeFileName } from "../text/index";
import { exportBaseName, FOLDER_NAME_FALLBACK, MARKDOWN_EXTENSION, uniqueFileName } from "./export-names";

export const EXPORT_ROOT_PREFIX = "Tamblor导出 ";
export const DIARY_DIR = "日记";
export const ZIP_EXTENSION = "zip";

/** The root directory of a whole export made on `day` (a day key). */
export function exportRootName(day: string): string {
  return EXPORT_ROOT_PREFIX + day;
}

/**
 * A function giving the file-safe directory segments of a folder, outermost first: the folder and
 * its ancestors through live folders, stopping at a missing or trashed parent or a folder seen
 * before, so a parent cycle ends. A folder that is not live gives no segments.
 */
export function folderPaths(folders: Iterable<Folder>): (folderId: string | null) => readonly string[] {
  const live = new Map<string, Folder>();
  for (const f of folders) if (f.deletedAt === null) live.set(f.id, f);
  const known = new Map<string, readonly string[]>();
  return (folderId) => {
    if (folderId === null || !live.has(folderId)) return [];
    let path = known.get(folderId);
    if (path) return path;
    const names: string[] = [];
    const seen = new Set<string>();
    for (let f = live.get(folderId); f && !seen.has(f.id); f = f.parentId === null ? undefined : live.get(f.parentId)) {
      seen.add(f.id);
      names.push(safeFileName(f.name, FOLDER_NAME_FALLBACK));
    }
    path = names.reverse();
    known.set(folderId, path);
    return path;
  };
}

/** Places notes in a whole export: each gets its directory and a name unique within it. */
export class ExportLayout {
  private readonly pathOf: (folderId: string | null) => readonly string[];
  private readonly taken = new Map<string, Set<string>>();

  constructor(folders: Iterable<Folder>) {
    this.pathOf = folderPaths(folders);
  }

  /** The directory segments (below the root) and the file name of `note`. */
  place(note: Note): { dirs: readonly string[]; file: string } {
    const dirs = note.diaryDate !== null ? [DIARY_DIR] : this.pathOf(note.folderId);
    const key = dirs.join("/");
    let names = this.taken.get(key);
    if (!names) this.taken.set(key, (names = new Set()));
    return { dirs, file: uniqueFileName(exportBaseName(note), MARKDOWN_EXTENSION, names) };
  }
}
