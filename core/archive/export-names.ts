// File names of an export: a note's base name, collisions within one directory, and the image
// file extensions by media type (and back, for import).

import type { Note } from "../model/records";
import { safeFileName } from "../text/index";

/** Extension of an exported image by its stored media type; anything else is written as "jpg". */
const EXTENSION_BY_MIME: Readonly<Record<string, string>> = {
  "image/jpeg": "jpg",
  "image/png": "png",
  "image/webp": "webp",
  "image/gif": "gif",
};
export const DEFAULT_IMAGE_EXTENSION = "jpg";

/** Media type of an imported image by its extension; anything else is taken for JPEG. */
const MIME_BY_EXTENSION: Readonly<Record<string, string>> = {
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  png: "image/png",
  webp: "image/webp",
  gif: "image/gif",
};
export const DEFAULT_IMAGE_MIME = "image/jpeg";

export const MARKDOWN_EXTENSION = "md";
export const FOLDER_NAME_FALLBACK = "文件夹";

export function imageExtension(mime: string): string {
  return EXTENSION_BY_MIME[mime] ?? DEFAULT_IMAGE_EXTENSION;
}

export function imageMime(extension: string): string {
  return MIME_BY_EXTENSION[extension.toLowerCase()] ?? DEFAULT_IMAGE_MIME;
}

const LEADING_HASHES = /^#+\s*/;

/** The file name of a note without extension: a diary entry's day, else its title or first line, file-safe. */
export function exportBaseName(note: Pick<Note, "title" | "content" | "diaryDate">): string {
  if (note.diaryDate !== null) return note.diaryDate;
  let base = note.title.trim();
  if (base === "")
    base =
      note.content
        .split("\n")
        .find((l) => l.trim() !== "")
        ?.trim() ?? "";
  return safeFileName(base.replace(LEADING_HASHES, ""));
}

/** `base.extension`, or with " (2)", " (3)" … when the name (in any case) is taken; records the choice in `taken`. */
export function uniqueFileName(base: string, extension: string, taken: Set<string>): string {
  let name = `${base}.${extension}`;
  for (let n = 2; taken.has(name.toLowerCase()); n++) name = `${base} (${n}).${extension}`;
  taken.add(name.toLowerCase());
  return name;
}
