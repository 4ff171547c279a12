// The single-note and whole-notebook exports over the store. They build the file and its name;
// saving it and telling the user belong to the caller.

import type { Repo } from "../store/repo";
import type { BlobRecord, Folder, Note } from "../model/records";
import { todayKey } from "../text/index";
import { ExportLayout, exportRootName, ZIP_EXTENSION } from "./export-layout";
import { exportBaseName, MARKDOWN_EXTENSION } from "./export-names";
import { attachmentPath, noteFileText, type ExportImage } from "./note-file";
import { ZipWriter } from "./zip-writer";

export const MARKDOWN_MIME = "text/markdown;charset=utf-8";
/** The whole export lets the interface take a turn after this many notes, so progress can show. */
export const EXPORT_YIELD_EVERY = 50;

/** Notes and folders as the application state holds them, notes in its collection's order. */
export interface NotebookSnapshot {
  readonly notes: Iterable<Note>;
  readonly folders: Iterable<Folder>;
}

/** ArchiveProgress of a long run: items done out of the total. */
export type ArchiveProgress = (done: number, total: number) => void;

/** What the exports need from around them. */
export interface ExportDeps {
  readonly repo: Repo;
  /** Stores the unsaved text of that note's editor, or of every editor without an id. */
  readonly flush: (noteId?: string) => Promise<void>;
  /** The application state's notes and folders; read from the store when absent. */
  readonly notebook?: () => NotebookSnapshot;
  /** Today's day key, for the root directory's name. */
  readonly today?: () => string;
  /** One turn of the event loop. */
  readonly yieldTurn?: () => Promise<void>;
}

/** A built export: the file, its name, and how many notes it holds. */
export interface ExportFile {
  readonly blob: Blob;
  readonly name: string;
  readonly count: number;
}

const utf8 = new TextEncoder();
const nextTurn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** The images of `note` in display order with their stored blobs; one whose blob is missing is left out. */
export async function noteImages(repo: Repo, note: Note): Promise<ExportImage[]> {
  const blobs = new Map<string, Promise<BlobRecord | undefined>>();
  const out: ExportImage[] = [];
  for (const im of [...note.images].sort((a, b) => a.sort - b.sort)) {
    if (!blobs.has(im.hash)) blobs.set(im.hash, repo.getBlob(im.hash));
    const blob = await blobs.get(im.hash);
    if (blob) out.push({ hash: im.hash, blob });
  }
  return out;
}

/** Adds the image files of `images` not yet in `written` below `top`. */
function addAttachments(
  zip: ZipWriter,
  images: readonly ExportImage[],
  written: Set<string>,
  top: string,
  mtime: number,
): void {
  for (const im of images) {
    if (written.has(im.hash)) continue;
    written.add(im.hash);
    zip.add({ path: top + attachmentPath(im), data: im.blob.data, mtime });
  }
}

async function snapshotOf(deps: ExportDeps): Promise<NotebookSnapshot> {
  return deps.notebook ? deps.notebook() : deps.repo.loadAll();
}

/** The whole export: every live note under a dated root, with each image once under "attachments". */
export async function exportAll(deps: ExportDeps, progress?: ArchiveProgress): Promise<ExportFile> {
  await deps.flush();
  const { notes, folders } = await snapshotOf(deps);
  const live = [...notes].filter((n) => n.deletedAt === null);
  const root = exportRootName((deps.today ?? todayKey)());
  const layout = new ExportLayout(folders);
  const zip = new ZipWriter();
  const written = new Set<string>();
  const yieldTurn = deps.yieldTurn ?? nextTurn;
  for (let i = 0; i < live.length; i++) {
    const note = live[i];
    const { dirs, file } = layout.place(note);
    const images = await noteImages(deps.repo, note);
    const text = noteFileText(note, images, "../".repeat(dirs.length));
    zip.add({ path: [root, ...dirs, file].join("/"), data: utf8.encode(text), mtime: note.updatedAt });
    addAttachments(zip, images, written, `${root}/`, note.updatedAt);
    progress?.(i + 1, live.length);
    if ((i + 1) % EXPORT_YIELD_EVERY === 0) await yieldTurn();
  }
  return { blob: zip.finish(), name: `${root}.${ZIP_EXTENSION}`, count: live.length };
}

/** One note as a Markdown file, or as a zip with its images; null when the note is gone. */
export async function exportNote(deps: ExportDeps, id: string): Promise<ExportFile | null> {
  await deps.flush(id);
  const note = deps.notebook ? [...deps.notebook().notes].find((n) => n.id === id) : await deps.repo.getNote(id);
  if (!note) return null;
  const images = await noteImages(deps.repo, note);
  const base = exportBaseName(note);
  const text = utf8.encode(noteFileText(note, images, ""));
  if (images.length === 0) {
    return {
      blob: new Blob([text as BlobPart], { type: MARKDOWN_MIME }),
      name: `${base}.${MARKDOWN_EXTENSION}`,
      count: 1,
    };
  }
  const zip = new ZipWriter();
  zip.add({ path: `${base}.${MARKDOWN_EXTENSION}`, data: text, mtime: note.updatedAt });
  addAttachments(zip, images, new Set(), "", note.updatedAt);
  return { blob: zip.finish(), name: `${base}.${ZIP_EXTENSION}`, count: 1 };
}
