// The ledger rules that sync adds on top of the store's entry helpers: acknowledgements of pushed
// changes, the ledger reset, the rewind of the cursor past deferred changes, and the sync state keys.
// Every function that writes takes the caller's transaction, so it commits with the caller's records.
import type { LedgerEntry } from "../model/records";
import { newEntry, PROFILE_LEDGER_ID, withQueue } from "../store/ledger";
import type { SyncStore, SyncTx } from "./store-port";

export const KEY = {
  userId: "sync.user_id",
  server: "sync.server",
  epoch: "sync.epoch",
  cursor: "sync.cursor",
  rewind: "sync.rewind",
  /** Where to pull again once this cycle's push settled: changes skipped because ours was pending. */
  refetch: "sync.refetch",
  /** Set by a ledger reset until the first full pull has matched local records with the server's. */
  reconcile: "sync.reconcile",
  profileBase: "sync.profile_base",
  profileErr: "sync.profile_err",
} as const;

export function asCount(v: unknown): number {
  return typeof v === "number" && Number.isFinite(v) && v >= 0 ? Math.trunc(v) : 0;
}

/** "ok": the server holds the pushed state at `rev`. A newer local change stays pending. */
export function acknowledged(e: LedgerEntry, rev: number, pushedGen: number): LedgerEntry {
  return { ...e, rev, syncedGen: Math.max(e.syncedGen, pushedGen), err: null, errGen: 0 };
}

/** "merged" not stored now: the push counts as taken, but `rev` stays so the merge is pulled later. */
export function acknowledgedWithoutRev(e: LedgerEntry, pushedGen: number): LedgerEntry {
  return { ...e, syncedGen: Math.max(e.syncedGen, pushedGen), err: null, errGen: 0 };
}

/** A failure that belongs to the state pushed at `gen` only. */
export function failedAt(e: LedgerEntry, reason: string, gen: number): LedgerEntry {
  return { ...e, err: reason, errGen: gen };
}

/** The entry of a local record the server has never seen: pending at revision 0. */
export function pendingEntry(type: "note" | "folder", id: string): LedgerEntry {
  return withQueue({ ...newEntry(type, id), gen: 1 });
}

/** The profile's entry, settled at the server's revision `rev`. */
export function profileEntry(rev: number): LedgerEntry {
  return { ...newEntry("profile", PROFILE_LEDGER_ID), rev };
}

/** Re-bases the ledger: everything local becomes pending at revision 0; tombstones are forgotten. */
export async function dropLedger(tx: SyncTx): Promise<void> {
  await tx.clearSyncKeys();
  const kept = new Set<string>();
  for (const e of await tx.allEntries()) {
    if (e.deleted || e.type === "profile") {
      await tx.deleteEntry(e.type, e.id);
      continue;
    }
    await tx.putEntry({ ...e, rev: 0, syncedGen: 0, gen: e.gen + 1, err: null, errGen: 0 });
    kept.add(`${e.type}\u0000${e.id}`);
  }
  const fresh = async (type: "note" | "folder", ids: string[]): Promise<void> => {
    for (const id of ids) {
      if (kept.has(`${type}\u0000${id}`)) continue;
      await tx.putEntry(pendingEntry(type, id));
    }
  };
  await fresh("note", await tx.noteIds());
  await fresh("folder", await tx.folderIds());
}

/** Remembers under `key` a cursor position to come back to; only ever lowers it. */
async function lowerMark(tx: SyncTx, key: string, position: number): Promise<void> {
  const p = Math.max(0, Math.trunc(position));
  const cur = await tx.getKv(key);
  const prev = typeof cur === "number" && Number.isFinite(cur) ? cur : Infinity;
  if (p < prev) await tx.putKv(key, p);
}

/** Remembers a cursor position to come back to once no editor holds unsaved text. */
export function recordRewind(tx: SyncTx, position: number): Promise<void> {
  return lowerMark(tx, KEY.rewind, position);
}

/**
 * Remembers a position to pull again from once this cycle's push has settled. A pull skips a
 * remote change while the local one is pending; if that push was already stored and its answer
 * lost, the resent push is answered from memory and the skipped change is the only way back to
 * the server's latest state.
 */
export function recordRefetch(tx: SyncTx, position: number): Promise<void> {
  return lowerMark(tx, KEY.refetch, position);
}

/**
 * Clears the refetch point, moving the cursor back to it when it was left by an earlier cycle
 * (`carried`) or when `behind` finds a skipped change still newer than the ledger; true when the
 * cursor went back. A push that came back merged already holds the newer state: no pull needed.
 */
export async function releaseRefetch(
  store: SyncStore,
  carried: boolean,
  behind: (tx: SyncTx) => Promise<boolean>,
): Promise<boolean> {
  return store.write(async (tx) => {
    const at = await tx.getKv(KEY.refetch);
    if (at === undefined) return false;
    await tx.delKv(KEY.refetch);
    if (!carried && !(await behind(tx))) return false;
    const r = asCount(at);
    if (r < asCount(await tx.getKv(KEY.cursor))) await tx.putKv(KEY.cursor, r);
    return true;
  });
}

/** Moves the cursor back to the rewind point once no editor holds unsaved text. */
export async function releaseRewind(store: SyncStore, anyDirty: () => boolean): Promise<boolean> {
  if (anyDirty()) return false;
  return store.write(async (tx) => {
    const rewind = await tx.getKv(KEY.rewind);
    if (rewind === undefined) return false;
    const cursor = asCount(await tx.getKv(KEY.cursor));
    const r = asCount(rewind);
    if (r < cursor) await tx.putKv(KEY.cursor, r);
    await tx.delKv(KEY.rewind);
    return true;
  });
}
