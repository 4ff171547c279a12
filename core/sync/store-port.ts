// What the sync cycle needs from the note store, in one interface. The cycle is written against
// this port so that every transaction boundary it relies on is visible in one place; `repo-port.ts`
// provides it over the real `Repo` and database.
import type { BlobRecord, Folder, LedgerEntry, LedgerType, Note, Profile } from "../model/records";

/** Operations inside one read-write store transaction (notes, folders, ledger, kv, versions). */
export interface SyncTx {
  getNote(id: string): Promise<Note | undefined>;
  putNote(note: Note): Promise<void>;
  deleteNote(id: string): Promise<void>;
  allNotes(): Promise<Note[]>;
  noteIds(): Promise<string[]>;
  getFolder(id: string): Promise<Folder | undefined>;
  putFolder(folder: Folder): Promise<void>;
  deleteFolder(id: string): Promise<void>;
  folderIds(): Promise<string[]>;
  getEntry(type: LedgerType, id: string): Promise<LedgerEntry | undefined>;
  /** Writes the entry with `q` and `o` recomputed. */
  putEntry(entry: LedgerEntry): Promise<void>;
  deleteEntry(type: LedgerType, id: string): Promise<void>;
  allEntries(): Promise<LedgerEntry[]>;
  /** Up to `limit` pending entries that have not failed, folders first, then notes, then the profile. */
  pendingEntries(limit: number): Promise<LedgerEntry[]>;
  getKv(key: string): Promise<unknown>;
  putKv(key: string, value: unknown): Promise<void>;
  delKv(key: string): Promise<void>;
  /** Every kv key beginning with `prefix`, in one request. */
  kvKeys(prefix: string): Promise<string[]>;
  clearSyncKeys(): Promise<void>;
  snapshotBeforeSync(old: Note): Promise<void>;
  dropVersions(noteId: string): Promise<void>;
}

/** What the sync cycle announces after storing remote records. */
export interface SyncChange {
  notes?: Note[];
  notesGone?: string[];
  folders?: Folder[];
  foldersGone?: string[];
}

export interface SyncStore {
  /** Runs `fn` in one read-write store transaction; `fn` may await only the transaction's own calls. */
  write<T>(fn: (tx: SyncTx) => Promise<T>): Promise<T>;
  /** The same over a read-only transaction; writing through it fails. */
  read<T>(fn: (tx: SyncTx) => Promise<T>): Promise<T>;
  /** Up to `limit` pending (not failed) entries, folders first, then notes, then the profile. */
  pendingEntries(limit: number): Promise<LedgerEntry[]>;
  syncCounts(): Promise<{ pending: number; failed: number }>;
  getKv(key: string): Promise<unknown>;
  setKv(key: string, value: unknown): Promise<void>;
  delKv(key: string): Promise<void>;
  getProfile(): Promise<Profile>;
  setProfile(profile: Profile): Promise<void>;
  /** Mends lone surrogates in a note's text, as a local change. */
  mendNoteText(id: string): Promise<void>;
  hasBlob(hash: string): Promise<boolean>;
  getBlob(hash: string): Promise<BlobRecord | undefined>;
  putBlob(blob: BlobRecord): Promise<void>;
  emit(change: SyncChange): void;
  /** `profileChanged`: the change was to the profile, which the ledger does not count as pending. */
  onChange(listener: (profileChanged: boolean) => void): () => void;
  /** Identifier and hash helpers of the store. */
  nameUuid(text: string): Promise<string>;
  textHash(text: string): string;
}

export const isPending = (e: LedgerEntry): boolean => e.gen > e.syncedGen;
export const isFailed = (e: LedgerEntry): boolean => e.err !== null && e.errGen === e.gen;
