// The notebook database: its name, version, stores and indexes, and how a connection is opened.
// There is one schema version; opening creates everything in a single upgrade step.

import { openDB, type DBSchema, type IDBPDatabase } from "idb";
import type { BlobRecord, Folder, LedgerEntry, Note, NoteVersion } from "../model/records";

/** Name of the notebook database. */
export const DB_NAME = "tamblor";
/** The only schema version; there is no migration. */
export const DB_VERSION = 1;

/** The database's stores and indexes, as `idb` types them. */
export interface TamblorSchema extends DBSchema {
  notes: { key: string; value: Note };
  folders: { key: string; value: Folder };
  ledger: { key: [string, string]; value: LedgerEntry; indexes: { byQueue: [number, number] } };
  /** Explicit string keys; the values are the profile, the writing log, flags and sync state. */
  kv: { key: string; value: unknown };
  blobs: { key: string; value: BlobRecord };
  versions: { key: string; value: NoteVersion; indexes: { byNote: string } };
}

/** An open connection to the notebook database. */
export type TamblorDB = IDBPDatabase<TamblorSchema>;

/** Names of the object stores. */
export type StoreName = "notes" | "folders" | "ledger" | "kv" | "blobs" | "versions";

/** Builds the six stores and two indexes; only ever runs on a database that did not exist. */
function createSchema(db: IDBPDatabase<TamblorSchema>): void {
  db.createObjectStore("notes", { keyPath: "id" });
  db.createObjectStore("folders", { keyPath: "id" });
  const ledger = db.createObjectStore("ledger", { keyPath: ["type", "id"] });
  ledger.createIndex("byQueue", ["q", "o"], { unique: false });
  db.createObjectStore("kv");
  db.createObjectStore("blobs", { keyPath: "hash" });
  const versions = db.createObjectStore("versions", { keyPath: "id" });
  versions.createIndex("byNote", "noteId", { unique: false });
}

/** Default reaction to another context upgrading the database: start over on the new schema. */
function reloadPage(): void {
  if (typeof location !== "undefined") location.reload();
}

/**
 * Opens the notebook database at version 1, creating it when missing. When another context asks
 * to upgrade it, this connection closes at once (so the upgrade is never blocked) and
 * `onUpgradeElsewhere` runs — by default the page reloads.
 */
export async function openDatabase(
  name: string = DB_NAME,
  onUpgradeElsewhere: () => void = reloadPage,
): Promise<TamblorDB> {
  const db = await openDB<TamblorSchema>(name, DB_VERSION, {
    upgrade(database, oldVersion) {
      if (oldVersion === 0) createSchema(database);
    },
    blocking(_current, requested) {
      // A deletion (requested null) is not an upgrade; only a higher version makes us step aside.
      if (requested === null || requested <= DB_VERSION) return;
      db.close();
      onUpgradeElsewhere();
    },
  });
  return db;
}
