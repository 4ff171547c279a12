// The note repository: the one way the interface reads and changes the notebook. Every change
// runs in one store transaction, marks the ledger once per changed record, and is announced to
// listeners only after it has committed. Repo keeps no cache: every operation reads the database.

import { dayKey, isWellFormed, wellFormed } from "../text/index";
import type { ChangeEvent, ChangeListener } from "./events";
import { cleanFolderName, descendantFolders, liveFolderIds, planFolderDeletion } from "./folder-tree";
import { newId } from "./ids";
import { KV_PROFILE, KV_WRITING, kvGet, kvPut, type ReadTx, type WriteTx } from "./kv";
import { countQueues, markChanged } from "./ledger";
import {
  appendImages,
  applyPatch,
  buildNote,
  checkNoteFields,
  clampMood,
  dropImage,
  patchChanged,
  shiftImages,
  textChanged,
  withDerived,
  type ImageInput,
  type NoteInit,
  type NotePatch,
} from "./note-changes";
import { DEFAULT_PROFILE } from "./profile";
import type { BlobRecord, Folder, Note, NoteVersion, Profile, VersionKind, WritingLog } from "../model/records";
import type { TamblorDB } from "./schema";
import { forAll, runTx } from "./transaction";
import { isExpired } from "./trash";
import {
  MANUAL_VERSIONS_KEPT,
  RESTORE_VERSIONS_KEPT,
  VERSION_BEFORE_RESTORE,
  VERSION_MANUAL,
  alreadyArchived,
  dropVersions,
  insertVersion,
  restoreChangesText,
  snapshotBeforeOverwrite,
  snapshotBeforeSync,
  trimKind,
  versionsOf,
} from "./versions";
import { addWriting, asWritingLog } from "./writing-log";

/** Options of `updateNote`. */
export interface UpdateOptions {
  /** False for changes that are not writing (tag renames, ticking tasks, restores). */
  readonly countWriting?: boolean;
}

/** Everything the workspace needs at start: all notes, all folders and the profile. */
export interface LoadedNotebook {
  readonly notes: Note[];
  readonly folders: Folder[];
  readonly profile: Profile;
}

/** One note of `createNotesInBulk`: what `createNote` takes, and images whose blobs are stored. */
export interface BulkNoteInit {
  readonly init: NoteInit;
  readonly images?: readonly ImageInput[];
}

/** One new folder of `createNotesInBulk`, with its id chosen by the caller so notes can name it. */
export interface BulkFolderInit {
  readonly id: string;
  readonly name: string;
  readonly parentId: string | null;
}

/** A change function of `mutateNotes`: the new record, or nothing when the note stays. */
export type NoteChange = (note: Note, now: number) => Note | null | undefined;
/** A change function of `mutateFolders`. */
export type FolderChange = (folder: Folder, now: number) => Folder | null | undefined;
/** The optional step of `mutateFolders` that changes notes in the same transaction. */
export type FolderExtraStep = (tx: WriteTx, now: number, changed: readonly Folder[]) => Promise<readonly Note[]>;

const max = Math.max;
/** Notes per read while collecting blobs or loading the notebook: each slice is a task well inside a frame. */
const NOTE_SLICE = 200;
/** Notes per transaction of a bulk write: large enough to make few commits, small enough that each stays short. */
export const BULK_NOTES_PER_TX = 500;

/**
 * Every note, asked for as slices of keys all at once: each slice arrives as its own task, so
 * the page turns ten thousand notes into objects in small steps instead of one long stall.
 */
async function allInSlices(
  store: { getAllKeys(): Promise<string[]>; getAll(range: IDBKeyRange): Promise<Note[]> },
  onSlice?: (notes: readonly Note[]) => void,
): Promise<Note[]> {
  const keys = await store.getAllKeys();
  const slices: Promise<Note[]>[] = [];
  for (let i = 0; i < keys.length; i += NOTE_SLICE) {
    const slice = store.getAll(IDBKeyRange.bound(keys[i], keys[Math.min(keys.length, i + NOTE_SLICE) - 1]));
    slices.push(onSlice ? slice.then((notes) => (onSlice(notes), notes)) : slice);
  }
  return (await Promise.all(slices)).flat();
}

/** The ids once each, in first-seen order, so a batch changes and marks a record once. */
function unique(ids: readonly string[]): string[] {
  return [...new Set(ids)];
}

/** The new records `change` gives for the existing ones, `updatedAt` never behind the stored one. */
function changedRecords<R extends Note | Folder>(
  olds: readonly (R | undefined)[],
  change: (record: R, now: number) => R | null | undefined,
  now: number,
): R[] {
  const out: R[] = [];
  for (const old of olds) {
    const next = old && change(old, now);
    if (old && next) out.push({ ...next, updatedAt: max(now, old.updatedAt) });
  }
  return out;
}

/** The note repository; one per window, created right after the database opens. */
export class Repo {
  /** Listeners of change events, called in the order they were added. */
  readonly listeners = new Set<ChangeListener>();
  /**
   * Blobs stored by this window that no note has been seen to use yet. An image import stores
   * its blob before attaching it in a second transaction; collection must not take it in between.
   */
  private readonly unattachedBlobs = new Set<string>();

  constructor(
    /** The open database; the sync engine uses it directly. */
    readonly db: TamblorDB,
    /** Current time in ms; each operation asks once, so one call's records share a timestamp. */
    public clock: () => number = Date.now,
    /** New note and folder ids; a test that replays a run hands in its own sequence. */
    private readonly ids: () => string = newId,
  ) {}

  /** The current time from `clock`. */
  now(): number {
    return this.clock();
  }

  // ---- Listening ----

  /** Adds a listener; returns the function that removes it. */
  onChange(listener: ChangeListener): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  /** Calls every listener with `event`, synchronously, in the order they were added. */
  emit(event: ChangeEvent): void {
    for (const listener of [...this.listeners]) {
      // The change has committed: one failing listener must neither stop the others nor turn
      // the operation into a reported failure.
      try {
        listener(event);
      } catch (err) {
        console.error("变更通知出错", err);
      }
    }
  }

  // ---- Reading ----

  /**
   * All notes, all folders and the profile, read together in one transaction. `onSlice` sees the
   * notes as they arrive, a slice at a time.
   */
  async loadAll(onSlice?: (notes: readonly Note[]) => void): Promise<LoadedNotebook> {
    const tx = this.db.transaction(["notes", "folders", "kv"], "readonly");
    const [notes, folders, profile] = await Promise.all([
      allInSlices(tx.objectStore("notes"), onSlice),
      tx.objectStore("folders").getAll(),
      tx.objectStore("kv").get(KV_PROFILE),
    ]);
    return { notes, folders, profile: (profile as Profile | undefined) ?? DEFAULT_PROFILE };
  }

  /**
   * What `loadAll` gives, but of the notes only those of `ids` that exist: a quick read for a first
   * screen, in one transaction so that notes, folders and profile agree with each other.
   */
  async loadSome(ids: readonly string[]): Promise<LoadedNotebook> {
    const tx = this.db.transaction(["notes", "folders", "kv"], "readonly");
    const notesStore = tx.objectStore("notes");
    const [found, folders, profile] = await Promise.all([
      Promise.all(ids.map((id) => notesStore.get(id))),
      tx.objectStore("folders").getAll(),
      tx.objectStore("kv").get(KV_PROFILE),
    ]);
    const notes = found.filter((n): n is Note => n !== undefined);
    return { notes, folders, profile: (profile as Profile | undefined) ?? DEFAULT_PROFILE };
  }

  /** The note with `id`, or undefined. */
  getNote(id: string): Promise<Note | undefined> {
    return this.db.get("notes", id);
  }

  /** The folder with `id`, or undefined. */
  getFolder(id: string): Promise<Folder | undefined> {
    return this.db.get("folders", id);
  }

  /** One kv value, or undefined. */
  getKv(key: string): Promise<unknown> {
    return this.db.get("kv", key);
  }

  /** Writes one kv value in its own transaction. */
  async setKv(key: string, value: unknown): Promise<void> {
    await this.db.put("kv", value, key);
  }

  /** Removes one kv key in its own transaction. */
  delKv(key: string): Promise<void> {
    return this.db.delete("kv", key);
  }

  /** The stored profile, or the empty default. */
  async getProfile(): Promise<Profile> {
    return ((await this.getKv(KV_PROFILE)) as Profile | undefined) ?? DEFAULT_PROFILE;
  }

  /** Characters written per day. */
  async writingLog(): Promise<WritingLog> {
    return asWritingLog(await this.getKv(KV_WRITING));
  }

  /** Numbers of ledger entries waiting to be pushed and of those the server rejected. */
  syncCounts(): Promise<{ pending: number; failed: number }> {
    return countQueues(this.db.transaction(["ledger"], "readonly"));
  }

  // ---- Common steps ----

  /** `id` when it names a live folder at this moment, else null. */
  private async liveFolder(tx: WriteTx, id: string | null | undefined): Promise<string | null> {
    if (!id) return null;
    const f = await tx.objectStore("folders").get(id);
    return f && f.deletedAt === null ? id : null;
  }

  /** Adds `chars` characters to the day of `at` in the writing log, inside `tx`. */
  private async logWriting(tx: WriteTx, chars: number, at: number): Promise<void> {
    if (!(chars > 0)) return;
    const log = asWritingLog(await kvGet(tx, KV_WRITING));
    await kvPut(tx, KV_WRITING, addWriting(log, dayKey(at), chars));
  }

  private allFolders(): Promise<Folder[]> {
    return this.db.getAll("folders");
  }

  // ---- Notes ----

  /** Creates a note (replacing one with the same id); its whole text counts as written today. */
  async createNote(init: NoteInit = {}): Promise<Note> {
    checkNoteFields(init);
    const now = this.now();
    const note = await runTx(this.db, async (tx) => {
      const folderId = init.diaryDate != null ? null : await this.liveFolder(tx, init.folderId);
      const n = buildNote(init, init.id ?? this.ids(), folderId, now);
      await tx.objectStore("notes").put(n);
      await markChanged(tx, "note", n.id);
      await this.logWriting(tx, n.chars, now);
      return n;
    });
    this.emit({ notes: [note] });
    return note;
  }

  /**
   * `createNote` for many notes in one transaction and one change event, each with images whose
   * blobs are already stored attached from the start, after the new `folders` they may go into
   * (parents before children; a parent not among them must be live, else the top). The caller
   * keeps a batch bounded.
   */
  async createNotesInBulk(items: readonly BulkNoteInit[], folders: readonly BulkFolderInit[] = []): Promise<Note[]> {
    for (const item of items) checkNoteFields(item.init);
    const made = folders.filter((f) => cleanFolderName(f.name) !== null);
    if (items.length === 0 && made.length === 0) return [];
    const now = this.now();
    const { notes, created } = await runTx(this.db, async (tx) => {
      const fresh = new Set<string>();
      const created: Folder[] = [];
      for (const init of made) {
        const parentId =
          init.parentId !== null && fresh.has(init.parentId) ? init.parentId : await this.liveFolder(tx, init.parentId);
        const f: Folder = {
          id: init.id,
          parentId,
          name: cleanFolderName(init.name)!,
          createdAt: now,
          updatedAt: now,
          deletedAt: null,
        };
        created.push(f);
        fresh.add(f.id);
      }
      await forAll(created, (f) => Promise.all([tx.objectStore("folders").put(f), markChanged(tx, "folder", f.id)]));
      const notes = await forAll(items, async ({ init, images }) => {
        const folderId =
          init.diaryDate != null
            ? null
            : init.folderId && fresh.has(init.folderId)
              ? init.folderId
              : await this.liveFolder(tx, init.folderId);
        const built = buildNote(init, init.id ?? this.ids(), folderId, now);
        const n = images && images.length > 0 ? { ...built, images: appendImages([], images, now) } : built;
        await tx.objectStore("notes").put(n);
        await markChanged(tx, "note", n.id);
        return n;
      });
      await this.logWriting(
        tx,
        notes.reduce((sum, n) => sum + n.chars, 0),
        now,
      );
      return { notes, created };
    });
    for (const item of items) for (const im of item.images ?? []) this.unattachedBlobs.delete(im.hash);
    this.emit(created.length > 0 ? { notes, folders: created } : { notes });
    return notes;
  }

  /**
   * Applies `patch` to a note, taking an automatic version first when one is due. Returns the
   * stored note, changed or not, or null when there is none; an unchanged note is not written.
   */
  async updateNote(id: string, patch: NotePatch, options: UpdateOptions = {}): Promise<Note | null> {
    checkNoteFields(patch);
    const result = await runTx(this.db, async (tx) => {
      const old = await tx.objectStore("notes").get(id);
      if (!old) return null;
      const step = await this.patchInTx(tx, old, patch, this.now());
      if (step.changed && options.countWriting !== false) await this.logWriting(tx, step.written, step.at);
      return step;
    });
    if (!result) return null;
    if (result.changed) this.emit({ notes: [result.note] });
    return result.note;
  }

  /**
   * Writes `patch` over the stored `old` inside `tx` as a single save does: an automatic version
   * when one is due, derived fields, `updatedAt` never behind, one ledger mark. The writing log
   * is the caller's, since concurrent read-modify-writes of it would lose counts.
   */
  private async patchInTx(
    tx: WriteTx,
    old: Note,
    patch: NotePatch,
    now: number,
  ): Promise<{ note: Note; changed: boolean; written: number; at: number }> {
    const folderId = patch.folderId === undefined ? undefined : await this.liveFolder(tx, patch.folderId);
    let next = applyPatch(old, patch, folderId);
    if (!patchChanged(old, next)) return { note: old, changed: false, written: 0, at: now };
    const text = textChanged(old, next);
    if (text) {
      await snapshotBeforeOverwrite(tx, old, next.content, now);
      next = withDerived(next);
    }
    next = { ...next, updatedAt: max(now, old.updatedAt) };
    await tx.objectStore("notes").put(next);
    await markChanged(tx, "note", old.id);
    return { note: next, changed: true, written: text ? next.chars - old.chars : 0, at: now };
  }

  /**
   * `updateNote` over many notes at once: `patchOf` sees each note as stored and gives its patch
   * (null to leave it). The notes are written `BULK_NOTES_PER_TX` to a transaction, each by the
   * rules of a single save, and announced in one event once all have committed (or, when one
   * transaction fails, those that committed before it are announced and the failure rejects).
   * Returns the changed notes.
   */
  async updateNotesInBulk(
    ids: readonly string[],
    patchOf: (note: Note) => NotePatch | null,
    options: UpdateOptions = {},
  ): Promise<Note[]> {
    const changed: Note[] = [];
    const all = unique(ids);
    try {
      for (let i = 0; i < all.length; i += BULK_NOTES_PER_TX) {
        const now = this.now();
        const chunk = all.slice(i, i + BULK_NOTES_PER_TX);
        changed.push(
          ...(await runTx(this.db, async (tx) => {
            const store = tx.objectStore("notes");
            const steps = await forAll(chunk, async (id) => {
              const old = await store.get(id);
              const patch = old && patchOf(old);
              if (!old || !patch) return null;
              checkNoteFields(patch);
              return this.patchInTx(tx, old, patch, now);
            });
            const done = steps.filter((s): s is NonNullable<typeof s> => s !== null && s.changed);
            // As single saves count it: growth only, a note that shrank adds nothing.
            const written = done.reduce((sum, s) => sum + max(0, s.written), 0);
            if (options.countWriting !== false) await this.logWriting(tx, written, now);
            return done.map((s) => s.note);
          })),
        );
      }
    } finally {
      if (changed.length > 0) this.emit({ notes: changed });
    }
    return changed;
  }

  /** Runs `change` over each existing note in one transaction; returns the changed notes. */
  async mutateNotes(ids: readonly string[], change: NoteChange): Promise<Note[]> {
    if (ids.length === 0) return [];
    const now = this.now();
    const changed = await runTx(this.db, async (tx) => {
      const store = tx.objectStore("notes");
      const out = changedRecords(await forAll(unique(ids), (id) => store.get(id)), change, now);
      await forAll(out, (n) => Promise.all([store.put(n), markChanged(tx, "note", n.id)]));
      return out;
    });
    if (changed.length > 0) this.emit({ notes: changed });
    return changed;
  }

  /**
   * Replaces lone surrogates (half a character, as a cut string leaves) in a note's title and
   * text with U+FFFD, as the text is sent to the server, so both sides hold the same text.
   */
  async mendText(id: string): Promise<void> {
    await this.mutateNotes([id], (n) => {
      if (isWellFormed(n.title) && isWellFormed(n.content)) return null;
      return withDerived({ ...n, title: wellFormed(n.title), content: wellFormed(n.content) });
    });
  }

  /** Pins or unpins notes. */
  setPinned(ids: readonly string[], pinned: boolean): Promise<Note[]> {
    return this.mutateNotes(ids, (n) => (n.pinned === pinned ? null : { ...n, pinned }));
  }

  /** Sets a diary entry's mood, truncated and clamped to 0..5. */
  setMood(id: string, mood: number): Promise<Note[]> {
    const m = clampMood(mood);
    return this.mutateNotes([id], (n) => (n.mood === m ? null : { ...n, mood: m }));
  }

  /** Moves notes into a live folder, or to no folder; diary entries stay where they are. */
  async moveNotes(ids: readonly string[], folderId: string | null): Promise<Note[]> {
    const target = folderId !== null && liveFolderIds(await this.allFolders()).has(folderId) ? folderId : null;
    return this.mutateNotes(ids, (n) =>
      n.diaryDate !== null || n.folderId === target ? null : { ...n, folderId: target },
    );
  }

  /** Moves notes to the trash. */
  trashNotes(ids: readonly string[]): Promise<Note[]> {
    return this.mutateNotes(ids, (n, now) => (n.deletedAt !== null ? null : { ...n, deletedAt: now }));
  }

  /** Brings notes back from the trash; a note whose folder is gone lands in no folder. */
  async restoreNotes(ids: readonly string[]): Promise<Note[]> {
    const live = liveFolderIds(await this.allFolders());
    return this.mutateNotes(ids, (n) =>
      n.deletedAt === null
        ? null
        : { ...n, deletedAt: null, folderId: n.folderId !== null && live.has(n.folderId) ? n.folderId : null },
    );
  }

  /** Deletes notes and their versions for good, leaving deletion marks for sync. */
  async deleteNotesForever(ids: readonly string[]): Promise<void> {
    await this.dropNotesWhere(ids, null);
  }

  /**
   * Deletes those of `ids` that exist and, when `doomed` is given, that it still condemns as
   * they are stored now; returns their ids.
   */
  private async dropNotesWhere(ids: readonly string[], doomed: ((n: Note) => boolean) | null): Promise<string[]> {
    if (ids.length === 0) return [];
    const gone = await runTx(this.db, async (tx) => {
      const store = tx.objectStore("notes");
      const found = doomed
        ? (await forAll(unique(ids), (id) => store.get(id)))
            .filter((n): n is Note => n !== undefined && doomed(n))
            .map((n) => n.id)
        : (await forAll(unique(ids), (id) => store.getKey(id))).filter((k): k is string => k !== undefined);
      await forAll(found, (id) => this.dropNote(tx, id));
      return found;
    });
    if (gone.length > 0) this.emit({ notesGone: gone });
    return gone;
  }

  /** Deletes one note with its versions inside `tx` and marks the deletion. */
  private async dropNote(tx: WriteTx, id: string): Promise<void> {
    await Promise.all([tx.objectStore("notes").delete(id), dropVersions(tx, id), markChanged(tx, "note", id, true)]);
  }

  /** Deletes every trashed note and folder for good; returns how many there were. */
  async emptyTrash(): Promise<number> {
    return this.purgeWhere((deletedAt) => deletedAt !== null);
  }

  /**
   * Deletes notes and folders trashed more than `days` days ago; returns how many. `known` is a
   * recent read of all notes (start-up has one), which spares reading the notebook again: what
   * it offers is checked once more as stored, so a note restored since is kept.
   */
  async purgeExpired(days: number, known?: readonly Note[]): Promise<number> {
    const now = this.now();
    return this.purgeWhere((deletedAt) => isExpired(deletedAt, days, now), known);
  }

  private async purgeWhere(doomed: (deletedAt: number | null) => boolean, known?: readonly Note[]): Promise<number> {
    const [notes, folders] = await Promise.all([known ?? this.db.getAll("notes"), this.allFolders()]);
    const candidates = notes.filter((n) => doomed(n.deletedAt)).map((n) => n.id);
    const folderIds = folders.filter((f) => doomed(f.deletedAt)).map((f) => f.id);
    const noteIds = await this.dropNotesWhere(candidates, (n) => doomed(n.deletedAt));
    await this.deleteFoldersRaw(folderIds);
    return noteIds.length + folderIds.length;
  }

  /** Attaches images in the given order; returns the changed note, or null when it is missing. */
  async addImages(noteId: string, images: readonly ImageInput[]): Promise<Note | null> {
    const [note] = await this.mutateNotes([noteId], (n, now) => ({
      ...n,
      images: appendImages(n.images, images, now),
    }));
    for (const im of images) this.unattachedBlobs.delete(im.hash);
    return note ?? null;
  }

  /** Detaches an image; its blob stays until the next collection so an undo can attach it again. */
  async removeImage(noteId: string, imageId: string): Promise<void> {
    await this.mutateNotes([noteId], (n) => {
      const images = dropImage(n.images, imageId);
      return images && { ...n, images };
    });
  }

  /** Moves an image one place earlier (−1) or later (+1) in display order. */
  async shiftImage(noteId: string, imageId: string, step: number): Promise<void> {
    await this.mutateNotes([noteId], (n) => {
      const images = shiftImages(n.images, imageId, step);
      return images && { ...n, images };
    });
  }

  // ---- Blobs ----

  /** Stores image bytes under their hash, in a transaction of its own. */
  async putBlob(record: BlobRecord): Promise<void> {
    this.unattachedBlobs.add(record.hash);
    await this.db.put("blobs", record);
  }

  /** The blob with `hash`, or undefined. */
  getBlob(hash: string): Promise<BlobRecord | undefined> {
    return this.db.get("blobs", hash);
  }

  /** True when the bytes of `hash` are stored. */
  async hasBlob(hash: string): Promise<boolean> {
    return (await this.db.getKey("blobs", hash)) !== undefined;
  }

  /**
   * Deletes blobs that no note, live or trashed, refers to; returns how many. Blobs this window
   * stored and has not yet seen attached are kept. One transaction over notes and blobs, so no
   * image can be attached between the reading and the deleting; the notes are read a slice at a
   * time, each slice its own task, so the page never stalls on the whole notebook at once.
   */
  async gcBlobs(): Promise<number> {
    return runTx(
      this.db,
      async (tx) => {
        const used = new Set<string>();
        const notes = tx.objectStore("notes");
        for (let after: string | null = null; ;) {
          const slice: Note[] = await notes.getAll(
            after === null ? null : IDBKeyRange.lowerBound(after, true),
            NOTE_SLICE,
          );
          for (const n of slice) for (const im of n.images) used.add(im.hash);
          if (slice.length < NOTE_SLICE) break;
          after = slice[slice.length - 1].id;
        }
        for (const h of used) this.unattachedBlobs.delete(h);
        const blobs = tx.objectStore("blobs");
        const doomed = (await blobs.getAllKeys()).filter((h) => !used.has(h) && !this.unattachedBlobs.has(h));
        await forAll(doomed, (h) => blobs.delete(h));
        return doomed.length;
      },
      ["notes", "blobs"],
    );
  }

  // ---- Folders ----

  /** Creates a folder under a live parent (or at the top); null when the name is blank. */
  async createFolder(name: string, parentId: string | null): Promise<Folder | null> {
    const clean = cleanFolderName(name);
    if (clean === null) return null;
    const now = this.now();
    const folder = await runTx(this.db, async (tx) => {
      const f: Folder = {
        id: this.ids(),
        parentId: await this.liveFolder(tx, parentId),
        name: clean,
        createdAt: now,
        updatedAt: now,
        deletedAt: null,
      };
      await tx.objectStore("folders").put(f);
      await markChanged(tx, "folder", f.id);
      return f;
    });
    this.emit({ folders: [folder] });
    return folder;
  }

  /**
   * Runs `change` over each existing folder and then `extra` for the notes that go with them,
   * all in one transaction; announces folders and notes in one event.
   */
  async mutateFolders(ids: readonly string[], change: FolderChange, extra?: FolderExtraStep): Promise<void> {
    const now = this.now();
    const { folders, notes } = await runTx(this.db, async (tx) => {
      const store = tx.objectStore("folders");
      const out = changedRecords(await forAll(unique(ids), (id) => store.get(id)), change, now);
      await forAll(out, (f) => Promise.all([store.put(f), markChanged(tx, "folder", f.id)]));
      const notes = extra ? await extra(tx, now, out) : [];
      return { folders: out, notes };
    });
    if (folders.length > 0 || notes.length > 0) this.emit({ folders, notes: [...notes] });
  }

  /** Renames a folder; a blank name does nothing. */
  async renameFolder(id: string, name: string): Promise<void> {
    const clean = cleanFolderName(name);
    if (clean === null) return;
    await this.mutateFolders([id], (f) => (f.name === clean ? null : { ...f, name: clean }));
  }

  /** Moves a folder under a live parent or to the top; false when that would nest it in itself. */
  async moveFolder(id: string, parentId: string | null): Promise<boolean> {
    if (parentId !== null) {
      const all = await this.allFolders();
      const parent = all.find((f) => f.id === parentId);
      if (parentId === id || !parent || parent.deletedAt !== null || descendantFolders(all, id).has(parentId)) {
        return false;
      }
    }
    await this.mutateFolders([id], (f) => (f.parentId === parentId ? null : { ...f, parentId }));
    return true;
  }

  /** Moves a folder, its sub-folders and their live notes to the trash, all with one `deletedAt`. */
  async trashFolder(id: string): Promise<void> {
    const set = descendantFolders(await this.allFolders(), id).add(id);
    await this.mutateFolders(
      [...set],
      (f, now) => (f.deletedAt === null ? { ...f, deletedAt: now } : null),
      (tx, now) =>
        this.changeNotesIn(
          tx,
          (n) => n.deletedAt === null && n.folderId !== null && set.has(n.folderId),
          (n) => ({ ...n, deletedAt: now }),
          now,
        ),
    );
  }

  /**
   * Brings a folder back with the sub-folders and notes that were trashed together with it
   * (same `deletedAt`); a folder whose parent is gone comes back at the top level.
   */
  async restoreFolder(id: string): Promise<void> {
    const all = await this.allFolders();
    const folder = all.find((f) => f.id === id);
    if (!folder || folder.deletedAt === null) return;
    const t = folder.deletedAt;
    const byId = new Map(all.map((f) => [f.id, f]));
    const set = new Set([id]);
    for (const d of descendantFolders(all, id)) if (byId.get(d)?.deletedAt === t) set.add(d);
    const parentPresent = folder.parentId !== null && liveFolderIds(all).has(folder.parentId);
    await this.mutateFolders(
      [...set],
      (f) => ({ ...f, deletedAt: null, ...(f.id === id && !parentPresent && { parentId: null }) }),
      (tx, now) =>
        this.changeNotesIn(
          tx,
          (n) => n.deletedAt === t && n.folderId !== null && set.has(n.folderId),
          (n) => ({ ...n, deletedAt: null }),
          now,
        ),
    );
  }

  /** Rewrites, inside `tx`, every note that `pick` selects; returns the new records. */
  private async changeNotesIn(
    tx: WriteTx,
    pick: (n: Note) => boolean,
    change: (n: Note) => Note,
    now: number,
  ): Promise<Note[]> {
    const store = tx.objectStore("notes");
    const changed = (await store.getAll())
      .filter(pick)
      .map((n) => ({ ...change(n), updatedAt: max(now, n.updatedAt) }));
    await forAll(changed, (n) => Promise.all([store.put(n), markChanged(tx, "note", n.id)]));
    return changed;
  }

  /** Deletes a folder, everything below it and every note inside, for good. */
  deleteFolderForever(id: string): Promise<void> {
    return this.deleteFoldersRaw([id]);
  }

  /**
   * Deletes folders for good. A live folder goes with all its descendants and every note in
   * them; a trashed one only with what is trashed, and the live records found inside move up to
   * the nearest live folder. Decided inside the transaction, on the records as stored now.
   */
  async deleteFoldersRaw(ids: readonly string[]): Promise<void> {
    if (ids.length === 0) return;
    const now = this.now();
    const change = await runTx(this.db, async (tx) => {
      const folderStore = tx.objectStore("folders");
      const noteStore = tx.objectStore("notes");
      const [allFolders, allNotes] = await Promise.all([folderStore.getAll(), noteStore.getAll()]);
      const plan = planFolderDeletion(allFolders, allNotes, ids);
      await forAll(plan.notes, (id) => this.dropNote(tx, id));
      const folders = [...plan.folders].filter((id) => allFolders.some((f) => f.id === id));
      await forAll(folders, (id) => Promise.all([folderStore.delete(id), markChanged(tx, "folder", id, true)]));
      const moved = <R extends Note | Folder>(
        records: readonly R[],
        to: Map<string, string | null>,
        place: (r: R, at: string | null) => R,
      ): R[] =>
        records
          .filter((r) => to.has(r.id))
          .map((r) => ({ ...place(r, to.get(r.id)!), updatedAt: max(now, r.updatedAt) }));
      const notes = moved(allNotes, plan.movedNotes, (n, folderId) => ({ ...n, folderId }));
      const kept = moved(allFolders, plan.movedFolders, (f, parentId) => ({ ...f, parentId }));
      await forAll(notes, (n) => Promise.all([noteStore.put(n), markChanged(tx, "note", n.id)]));
      await forAll(kept, (f) => Promise.all([folderStore.put(f), markChanged(tx, "folder", f.id)]));
      const event: ChangeEvent = {
        notesGone: plan.notes,
        foldersGone: folders,
        ...(notes.length > 0 && { notes }),
        ...(kept.length > 0 && { folders: kept }),
      };
      return event;
    });
    this.emit(change);
  }

  // ---- Profile ----

  /** Stores the profile in its own transaction and announces it; sync finds the change by comparison. */
  async setProfile(profile: Profile): Promise<void> {
    await this.setKv(KV_PROFILE, profile);
    this.emit({ profile });
  }

  /**
   * Edits the stored profile, read and written in one transaction: two quick edits from different
   * settings (a phrase, the goal) each start from what the other stored, so neither is lost.
   */
  async updateProfile(edit: (profile: Profile) => Profile): Promise<Profile> {
    const profile = await runTx(
      this.db,
      async (tx) => {
        const next = edit(((await tx.objectStore("kv").get(KV_PROFILE)) as Profile | undefined) ?? DEFAULT_PROFILE);
        await tx.objectStore("kv").put(next, KV_PROFILE);
        return next;
      },
      ["kv"],
    );
    this.emit({ profile });
    return profile;
  }

  // ---- Versions ----

  /** The note's versions, newest first, inside `tx`. */
  versionsOf(tx: ReadTx, noteId: string): Promise<NoteVersion[]> {
    return versionsOf(tx, noteId);
  }

  /** Writes a version of the note's current text inside `tx`. */
  insertVersion(tx: WriteTx, note: Note, kind: VersionKind, createdAt: number): Promise<NoteVersion> {
    return insertVersion(tx, note, kind, createdAt);
  }

  /** Keeps only the newest `keep` versions of `kind` inside `tx`. */
  trimKind(tx: WriteTx, noteId: string, kind: VersionKind, keep: number): Promise<void> {
    return trimKind(tx, noteId, kind, keep);
  }

  /** Takes an automatic version before an edit overwrites `old`, when one is due. */
  snapshotBeforeOverwrite(tx: WriteTx, old: Note, newContent: string, now: number): Promise<void> {
    return snapshotBeforeOverwrite(tx, old, newContent, now);
  }

  /** Keeps `old` before a text merged by the server replaces it. */
  snapshotBeforeSync(tx: WriteTx, old: Note): Promise<void> {
    return snapshotBeforeSync(tx, old);
  }

  /** Deletes all versions of a note inside `tx`. */
  dropVersions(tx: WriteTx, noteId: string): Promise<void> {
    return dropVersions(tx, noteId);
  }

  /** The note's versions, newest first. */
  listVersions(noteId: string): Promise<NoteVersion[]> {
    return versionsOf(this.db.transaction(["versions"], "readonly"), noteId);
  }

  /** Archives the note's current text by hand; false when it is missing or already archived. */
  async saveManualVersion(noteId: string): Promise<boolean> {
    const now = this.now();
    return runTx(this.db, async (tx) => {
      const note = await tx.objectStore("notes").get(noteId);
      if (!note || alreadyArchived(await versionsOf(tx, noteId), note)) return false;
      await insertVersion(tx, note, VERSION_MANUAL, now);
      await trimKind(tx, noteId, VERSION_MANUAL, MANUAL_VERSIONS_KEPT);
      return true;
    });
  }

  /**
   * Puts a version's text back into its note, keeping the current text as a before-restore
   * version first. Returns the note afterwards, or null when the version or note is gone.
   */
  async restoreVersion(versionId: string): Promise<Note | null> {
    const now = this.now();
    const version = await runTx(this.db, async (tx) => {
      const v = await tx.objectStore("versions").get(versionId);
      const note = v && (await tx.objectStore("notes").get(v.noteId));
      if (!v || !note) return null;
      if (restoreChangesText(v, note)) {
        await insertVersion(tx, note, VERSION_BEFORE_RESTORE, now);
        await trimKind(tx, note.id, VERSION_BEFORE_RESTORE, RESTORE_VERSIONS_KEPT);
      }
      return v;
    });
    if (!version) return null;
    return this.updateNote(version.noteId, { title: version.title, content: version.content }, { countWriting: false });
  }

  /** Deletes one version. */
  deleteVersion(versionId: string): Promise<void> {
    return this.db.delete("versions", versionId);
  }
}
