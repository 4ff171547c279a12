// The first step of an import: chosen files become entries (a path, bytes and maybe a time),
// archives opened into their members; files that cannot be read become skip lines.

import { skipLine } from "./messages";
import { ZIP_DAMAGED, ZIP_ERRORS } from "./zip-format";
import { readZip } from "./zip-reader";

/** A chosen file, as the platform's file objects give it. */
export interface ImportFile {
  readonly name: string;
  /** Last-modified time in ms, when the platform knows it. */
  readonly lastModified?: number;
  arrayBuffer(): Promise<ArrayBuffer>;
}

/** One file to import from: a chosen file or an archive member. */
export interface ImportEntry {
  readonly path: string;
  readonly data: Uint8Array;
  /** The chosen file's time; archive members carry none. */
  readonly time: number | null;
}

export const TEXT_EXTENSIONS: readonly string[] = [".md", ".markdown", ".txt"];
export const IMAGE_EXTENSIONS: readonly string[] = [".jpg", ".jpeg", ".png", ".webp", ".gif"];
const ZIP_SUFFIX = ".zip";
export const SKIP_UNSUPPORTED = "不支持的文件类型";
export const SKIP_READ_FAILED = "读取失败";

/** The part of `path` after its last "/". */
export function baseName(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}

/** The extension of `path` among `list` (any case), or null. */
export function extensionIn(path: string, list: readonly string[]): string | null {
  const lower = path.toLowerCase();
  return list.find((ext) => lower.endsWith(ext)) ?? null;
}

/**
 * Why an archive could not be opened, in the user's words: the reader's own messages as they
 * are; anything else came from the platform's inflater, in its language, over damaged data.
 */
function zipReason(err: unknown): string {
  return err instanceof Error && ZIP_ERRORS.includes(err.message) ? err.message : ZIP_DAMAGED;
}

/** The entries of `files`, in order, and a skip line for each file that gave none. */
export async function gatherEntries(
  files: readonly ImportFile[],
): Promise<{ entries: ImportEntry[]; skipped: string[] }> {
  const entries: ImportEntry[] = [];
  const skipped: string[] = [];
  for (const file of files) {
    const isZip = file.name.toLowerCase().endsWith(ZIP_SUFFIX);
    if (!isZip && extensionIn(file.name, TEXT_EXTENSIONS) === null) {
      skipped.push(skipLine(file.name, SKIP_UNSUPPORTED));
      continue;
    }
    let bytes: Uint8Array;
    try {
      bytes = new Uint8Array(await file.arrayBuffer());
    } catch {
      skipped.push(skipLine(file.name, SKIP_READ_FAILED));
      continue;
    }
    if (!isZip) {
      entries.push({ path: file.name, data: bytes, time: file.lastModified ?? null });
      continue;
    }
    try {
      for (const m of await readZip(bytes)) entries.push({ path: m.path, data: m.data, time: null });
    } catch (err) {
      skipped.push(skipLine(file.name, zipReason(err)));
    }
  }
  return { entries, skipped };
}
