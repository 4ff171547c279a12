// Key-value access inside a caller's transaction, and the keys of the `kv` store.

import type { IDBPTransaction } from "idb";
import type { StoreName, TamblorSchema } from "./schema";

/** A read-write transaction whose scope includes the stores a helper touches. */
export type WriteTx = IDBPTransaction<TamblorSchema, StoreName[], "readwrite">;
/** Any transaction, read-only or read-write. */
export type ReadTx = IDBPTransaction<TamblorSchema, StoreName[], IDBTransactionMode>;

/** kv key of the `Profile`. */
export const KV_PROFILE = "profile";
/** kv key of the `WritingLog`. */
export const KV_WRITING = "writing";
/** kv key set once the welcome note has been seeded. */
export const KV_WELCOMED = "welcomed";
/** kv key of what the first screen of the next start draws before the whole notebook is read. */
export const KV_FIRST_SCREEN = "firstScreen";
/** kv key of the sync account record. */
export const KV_ACCOUNT = "account";
/** Every sync state key begins with this; they are cleared together. */
export const SYNC_KEY_PREFIX = "sync.";
/** Upper end of the sync key range: "/" is the code unit right after ".". */
export const SYNC_KEY_END = "sync/";

/** The value under `key`, or undefined. */
export function kvGet(tx: ReadTx, key: string): Promise<unknown> {
  return tx.objectStore("kv").get(key);
}

/** Every key that begins with `prefix` (one request, however many there are). */
export function kvKeys(tx: ReadTx, prefix: string): Promise<string[]> {
  const range = IDBKeyRange.bound(prefix, `${prefix}\uffff`);
  return tx.objectStore("kv").getAllKeys(range) as Promise<string[]>;
}

/** Writes `value` under `key`. */
export async function kvPut(tx: WriteTx, key: string, value: unknown): Promise<void> {
  await tx.objectStore("kv").put(value, key);
}

/** Removes `key`. */
export function kvDelete(tx: WriteTx, key: string): Promise<void> {
  return tx.objectStore("kv").delete(key);
}

/** Removes every "sync." key at once, leaving the profile, writing log, flags and account alone. */
export function clearSyncKeys(tx: WriteTx): Promise<void> {
  return tx.objectStore("kv").delete(IDBKeyRange.bound(SYNC_KEY_PREFIX, SYNC_KEY_END));
}
