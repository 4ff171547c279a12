// The store transaction: one read-write transaction over every store a note or folder change
// touches (never `blobs`), so a change, its ledger marks, its versions and its kv writes commit
// together or not at all.

import type { WriteTx } from "./kv";
import type { StoreName, TamblorDB } from "./schema";

/** Scope of the store transaction. */
export const STORE_TX_SCOPE: readonly StoreName[] = ["notes", "folders", "ledger", "kv", "versions"];

/** Opens a store transaction. Callers await only its own requests until it is done. */
export function openStoreTx(db: TamblorDB): WriteTx {
  return db.transaction(STORE_TX_SCOPE as StoreName[], "readwrite");
}

/**
 * Runs `body` in a fresh transaction over `scope` and resolves once it has committed. When the
 * body throws, the transaction is aborted so that none of its writes remain; a failed request or
 * commit rejects with the database's error.
 */
export async function runTx<T>(
  db: TamblorDB,
  body: (tx: WriteTx) => Promise<T>,
  scope: readonly StoreName[] = STORE_TX_SCOPE,
): Promise<T> {
  const tx = db.transaction(scope as StoreName[], "readwrite");
  let result: T;
  try {
    result = await body(tx);
  } catch (err) {
    // A throw that is not a failed request leaves the transaction alive: end it here. When the
    // database has already aborted it, abort() throws and there is nothing left to undo.
    try {
      tx.abort();
    } catch {
      /* already finished */
    }
    await tx.done.catch(() => undefined);
    throw err;
  }
  await tx.done;
  return result;
}

/**
 * Issues `step` for every item without waiting in between and resolves with all results. A step
 * that throws synchronously (a key or value the database refuses) becomes a rejection, so the
 * requests issued before it are never left without a handler when the transaction aborts.
 */
export function forAll<T, R>(items: Iterable<T>, step: (item: T) => Promise<R> | R): Promise<R[]> {
  return Promise.all(Array.from(items, async (item) => step(item)));
}
