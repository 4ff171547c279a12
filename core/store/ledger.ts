// The per-record sync ledger, written inside a caller's transaction. `q` and `o` are derived at
// every write so that the `byQueue` index lists pending work in push order and keeps failures apart.

import type { LedgerEntry, LedgerOrder, LedgerQueue, LedgerType } from "../model/records";
import type { ReadTx, WriteTx } from "./kv";

/** Push order by record kind: folders before the notes in them, the profile last. */
export const LEDGER_ORDER: Readonly<Record<LedgerType, LedgerOrder>> = { folder: 0, note: 1, profile: 2 };

/** Id of the profile's ledger entry. */
export const PROFILE_LEDGER_ID = "profile";

/** `byQueue` bounds of the pending entries that have not failed. */
export const PENDING_QUEUE_RANGE: readonly [[number, number], [number, number]] = [
  [1, 0],
  [1, 2],
];
/** `byQueue` bounds of the pending entries whose last push was rejected. */
export const FAILED_QUEUE_RANGE: readonly [[number, number], [number, number]] = [
  [2, 0],
  [2, 2],
];

function orderOf(type: LedgerType): LedgerOrder {
  const o = LEDGER_ORDER[type];
  // Entries of an unknown kind would fall outside every queue range and never be pushed.
  if (o === undefined) throw new TypeError(`unknown ledger record type: ${String(type)}`);
  return o;
}

/** Queue state: 0 settled, 1 pending, 2 pending with a rejection belonging to the current generation. */
export function queueOf(e: Pick<LedgerEntry, "gen" | "syncedGen" | "err" | "errGen">): LedgerQueue {
  if (!(e.gen > e.syncedGen)) return 0;
  return e.err !== null && e.errGen === e.gen ? 2 : 1;
}

/** The entry with `q` and `o` recomputed from its other fields. */
export function withQueue(e: LedgerEntry): LedgerEntry {
  return { ...e, q: queueOf(e), o: orderOf(e.type) };
}

/** A fresh entry: nothing known on the server, nothing changed locally. */
export function newEntry(type: LedgerType, id: string): LedgerEntry {
  return { type, id, rev: 0, gen: 0, syncedGen: 0, deleted: false, err: null, errGen: 0, q: 0, o: orderOf(type) };
}

/** The entry of (type, id), or undefined. */
export function getEntry(tx: ReadTx, type: LedgerType, id: string): Promise<LedgerEntry | undefined> {
  return tx.objectStore("ledger").get([type, id]);
}

/** Writes the entry with its derived fields recomputed; returns what was written. */
export async function putEntry(tx: WriteTx, entry: LedgerEntry): Promise<LedgerEntry> {
  const e = withQueue(entry);
  await tx.objectStore("ledger").put(e);
  return e;
}

/** Removes the entry of (type, id). */
export function deleteEntry(tx: WriteTx, type: LedgerType, id: string): Promise<void> {
  return tx.objectStore("ledger").delete([type, id]);
}

/** Records one local change of (type, id): a new generation; `deleted` only for permanent deletions. */
export async function markChanged(tx: WriteTx, type: LedgerType, id: string, deleted = false): Promise<LedgerEntry> {
  const e = (await getEntry(tx, type, id)) ?? newEntry(type, id);
  return putEntry(tx, { ...e, gen: e.gen + 1, deleted });
}

/** The entry `current` becomes once the local record equals the server's revision `rev`. */
export function syncedEntry(
  current: LedgerEntry | undefined,
  type: LedgerType,
  id: string,
  rev: number,
  deleted: boolean,
): LedgerEntry {
  const gen = current?.gen ?? 0;
  return { ...newEntry(type, id), rev, gen, syncedGen: gen, deleted };
}

/** Records that the local record now equals the server's revision `rev`: nothing left to push. */
export async function markSynced(
  tx: WriteTx,
  type: LedgerType,
  id: string,
  rev: number,
  deleted: boolean,
): Promise<LedgerEntry> {
  return putEntry(tx, syncedEntry(await getEntry(tx, type, id), type, id, rev, deleted));
}

/** Up to `limit` pending entries that have not failed, in push order (folders, notes, the profile). */
export function pendingEntries(tx: ReadTx, limit: number): Promise<LedgerEntry[]> {
  const range = IDBKeyRange.bound(PENDING_QUEUE_RANGE[0], PENDING_QUEUE_RANGE[1]);
  return tx.objectStore("ledger").index("byQueue").getAll(range, limit);
}

/** Pending and failed entry counts over `byQueue`, read at the same time inside `tx`. */
export async function countQueues(tx: ReadTx): Promise<{ pending: number; failed: number }> {
  const index = tx.objectStore("ledger").index("byQueue");
  const [pending, failed] = await Promise.all([
    index.count(IDBKeyRange.bound(PENDING_QUEUE_RANGE[0], PENDING_QUEUE_RANGE[1])),
    index.count(IDBKeyRange.bound(FAILED_QUEUE_RANGE[0], FAILED_QUEUE_RANGE[1])),
  ]);
  return { pending, failed };
}
