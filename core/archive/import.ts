// Import over the store: every text file becomes a new note (never an overwrite), its directories
// new folders under the target, its image lines attached images. Entries are read strictly one at a
// time, so at most one image is being prepared at any moment; the notes are written in batches.

import type { ImageInput } from "../store/note-changes";
import { cleanFolderName } from "../store/folder-tree";
import type { BulkFolderInit, BulkNoteInit, Repo } from "../store/repo";
import { newId, sha256Hex } from "../store/ids";
import { cutUnits } from "../text/index";
import { DEFAULT_IMAGE_MIME, imageMime } from "./export-names";
import type { ArchiveProgress } from "./export";
import {
  baseName,
  extensionIn,
  gatherEntries,
  IMAGE_EXTENSIONS,
  TEXT_EXTENSIONS,
  type ImportEntry,
  type ImportFile,
} from "./import-entries";
import { readImportedText } from "./import-text";
import { skipImageLine, skipLine, type ImportReport } from "./messages";
import { ATTACHMENTS_DIR } from "./note-file";

/** Longest note body an import accepts, in UTF-16 code units: the editor's note length limit. */
export const IMPORT_NOTE_MAX = 300_000;
/** Longest imported title, in UTF-16 code units. */
export const IMPORT_TITLE_MAX = 200;
/** Notes written per transaction of an import. */
export const IMPORT_BATCH_NOTES = 500;
/** Text, in UTF-16 code units, after which a batch is written early, so large notes are not held in hundreds. */
export const IMPORT_BATCH_UNITS = 4_000_000;
export const SKIP_EMPTY = "是空的";
export const SKIP_TOO_LONG = "太长了（超过 30 万字）";

/** A picture made ready for storing: its bytes with their media type, hash and pixel size. */
export interface PreparedImage {
  readonly file: Blob;
  readonly hash: string;
  readonly w: number;
  readonly h: number;
}

/** Turns a picture file into what is stored; may scale or re-encode it; throws when it cannot. */
export type ImagePreparer = (file: Blob) => Promise<PreparedImage>;

/**
 * Keeps the bytes as they are. The size is unknown without decoding, so it is 0 × 0 until a
 * preparer that decodes is given.
 */
export const keepImage: ImagePreparer = async (file) => {
  const bytes = new Uint8Array(await file.arrayBuffer());
  return { file, hash: await sha256Hex(bytes), w: 0, h: 0 };
};

/** What the import needs from around it. */
export interface ImportDeps {
  readonly repo: Repo;
  /** The folder of the current folder scope, or null for the top level. */
  readonly targetFolderId?: string | null;
  readonly prepareImage?: ImagePreparer;
}

const lossyUtf8 = new TextDecoder("utf-8");

/** Entries that become notes: text files whose name does not begin with "." (hidden files are passed over quietly). */
function textEntries(entries: readonly ImportEntry[]): ImportEntry[] {
  return entries.filter((e) => extensionIn(e.path, TEXT_EXTENSIONS) !== null && !baseName(e.path).startsWith("."));
}

/** Image entries by file name; a later one of the same name wins. */
function imagesByName(entries: readonly ImportEntry[]): Map<string, ImportEntry> {
  const map = new Map<string, ImportEntry>();
  for (const e of entries) if (extensionIn(e.path, IMAGE_EXTENSIONS) !== null) map.set(baseName(e.path), e);
  return map;
}

/** The one first directory all text entries share, which is the archive's root and not recreated; else null. */
export function commonRoot(entries: readonly ImportEntry[]): string | null {
  const firsts = new Set(entries.map((e) => (e.path.includes("/") ? e.path.slice(0, e.path.indexOf("/")) : "")));
  const [only] = firsts;
  return firsts.size === 1 && only !== "" ? only : null;
}

/** The folder segments of an entry: its directories without the root, empty segments and "attachments". */
export function folderSegments(path: string, root: string | null): string[] {
  const dirs = path.split("/").slice(0, -1);
  if (root !== null && dirs[0] === root) dirs.shift();
  return dirs.filter((d) => d !== "" && d !== ATTACHMENTS_DIR);
}

/**
 * Names folders for directory paths as they are first needed, always new ones; they are written
 * with the batch of the first note that goes into them.
 */
class FolderMaker {
  private readonly cache = new Map<string, string | null>();

  constructor(
    private readonly batch: NoteBatch,
    target: string | null,
  ) {
    this.cache.set("", target);
  }

  folderFor(segments: readonly string[]): string | null {
    let parent = this.cache.get("") ?? null;
    for (let i = 1; i <= segments.length; i++) {
      const key = segments.slice(0, i).join("/");
      let id = this.cache.get(key);
      if (id === undefined) {
        // A name the store refuses (blank) puts the notes in the parent.
        id = cleanFolderName(segments[i - 1]) === null ? parent : this.batch.addFolder(segments[i - 1], parent);
        this.cache.set(key, id);
      }
      parent = id;
    }
    return parent;
  }
}

function titleFromFileName(path: string): string {
  const name = baseName(path);
  const ext = extensionIn(name, TEXT_EXTENSIONS);
  return ext === null ? name : name.slice(0, name.length - ext.length);
}

/** Imports `files` as new notes and folders; store failures reject, everything else is a skip line. */
export async function importFiles(
  deps: ImportDeps,
  files: readonly ImportFile[],
  progress?: ArchiveProgress,
): Promise<ImportReport> {
  const { repo } = deps;
  const prepare = deps.prepareImage ?? keepImage;
  const gathered = await gatherEntries(files);
  const skipped = gathered.skipped;
  const texts = textEntries(gathered.entries);
  const images = imagesByName(gathered.entries);
  const root = commonRoot(texts);
  const batch = new NoteBatch(repo);
  const folders = new FolderMaker(batch, deps.targetFolderId ?? null);

  try {
    for (let i = 0; i < texts.length; i++) {
      progress?.(i, texts.length);
      const entry = texts[i];
      const read = readImportedText(lossyUtf8.decode(entry.data), (name) => images.get(name));
      if (read.body === "" && read.images.length === 0 && read.title === null) {
        skipped.push(skipLine(entry.path, SKIP_EMPTY));
        continue;
      }
      if (read.body.length > IMPORT_NOTE_MAX) {
        skipped.push(skipLine(entry.path, SKIP_TOO_LONG));
        continue;
      }
      const { meta } = read;
      const diary = meta.diary;
      const folderId = diary !== null ? null : folders.folderFor(folderSegments(entry.path, root));
      const title = read.title ?? (diary !== null ? "" : titleFromFileName(entry.path));
      const stored: ImageInput[] = [];
      for (const image of read.images) {
        const input = await storeImage(repo, prepare, image);
        if (input) stored.push(input);
        else skipped.push(skipImageLine(entry.path, baseName(image.path)));
      }
      const now = repo.now();
      await batch.add({
        init: {
          folderId,
          title: cutUnits(title, IMPORT_TITLE_MAX),
          content: read.body,
          pinned: meta.pinned,
          mood: meta.mood,
          diaryDate: diary,
          createdAt: meta.created ?? entry.time ?? now,
          updatedAt: meta.updated ?? entry.time ?? now,
        },
        images: stored,
      });
    }
  } finally {
    // Whatever was read before a failure is stored, as if each note had been written on its own.
    await batch.write();
  }
  progress?.(texts.length, texts.length);
  return { notes: batch.notes, folders: batch.folders, images: batch.images, skipped };
}

/**
 * The notes read so far and their new folders, written together once the batch holds
 * `IMPORT_BATCH_NOTES` notes or `IMPORT_BATCH_UNITS` of text: one transaction and one redraw per
 * batch instead of per note and folder.
 */
class NoteBatch {
  private pending: BulkNoteInit[] = [];
  private pendingFolders: BulkFolderInit[] = [];
  private units = 0;
  notes = 0;
  folders = 0;
  images = 0;

  constructor(private readonly repo: Repo) {}

  /** Queues a new folder with a non-blank name; its id at once. */
  addFolder(name: string, parentId: string | null): string {
    const id = newId();
    this.pendingFolders.push({ id, name, parentId });
    return id;
  }

  async add(item: BulkNoteInit): Promise<void> {
    this.pending.push(item);
    this.units += item.init.content?.length ?? 0;
    if (this.pending.length >= IMPORT_BATCH_NOTES || this.units >= IMPORT_BATCH_UNITS) await this.write();
  }

  async write(): Promise<void> {
    const items = this.pending;
    const folders = this.pendingFolders;
    this.pending = [];
    this.pendingFolders = [];
    this.units = 0;
    await this.repo.createNotesInBulk(items, folders);
    this.notes += items.length;
    this.folders += folders.length;
    for (const item of items) this.images += item.images?.length ?? 0;
  }
}

/** Prepares one image and stores its blob; null when it cannot be prepared. Store failures reject. */
async function storeImage(repo: Repo, prepare: ImagePreparer, image: ImportEntry): Promise<ImageInput | null> {
  const ext = image.path.slice(image.path.lastIndexOf(".") + 1);
  let prepared: PreparedImage;
  let data: Uint8Array;
  try {
    // Wrapping copies the bytes out of the archive: a view stored as it is would store the whole archive.
    prepared = await prepare(new Blob([image.data as BlobPart], { type: imageMime(ext) }));
    data = new Uint8Array(await prepared.file.arrayBuffer());
  } catch {
    return null;
  }
  await repo.putBlob({ hash: prepared.hash, mime: prepared.file.type || DEFAULT_IMAGE_MIME, data, size: data.length });
  return { hash: prepared.hash, w: prepared.w, h: prepared.h };
}
