// The sync store port over the real note store: `Repo`, its database and the ledger and kv helpers.
import {
  STORE_TX_SCOPE,
  clearSyncKeys,
  deleteEntry,
  getEntry,
  kvDelete,
  kvGet,
  kvKeys,
  kvPut,
  nameUuid,
  pendingEntries,
  putEntry,
  runTx,
  textHash,
  type Repo,
  type StoreName,
  type WriteTx,
} from "../store/index";
import type { SyncStore, SyncTx } from "./store-port";

function txPort(repo: Repo, tx: WriteTx): SyncTx {
  const notes = () => tx.objectStore("notes");
  const folders = () => tx.objectStore("folders");
  return {
    getNote: (id) => notes().get(id),
    putNote: async (n) => void (await notes().put(n)),
    deleteNote: (id) => notes().delete(id),
    allNotes: () => notes().getAll(),
    noteIds: () => notes().getAllKeys(),
    getFolder: (id) => folders().get(id),
    putFolder: async (f) => void (await folders().put(f)),
    deleteFolder: (id) => folders().delete(id),
    folderIds: () => folders().getAllKeys(),
    getEntry: (type, id) => getEntry(tx, type, id),
    putEntry: async (e) => void (await putEntry(tx, e)),
    deleteEntry: (type, id) => deleteEntry(tx, type, id),
    allEntries: () => tx.objectStore("ledger").getAll(),
    pendingEntries: (limit) => pendingEntries(tx, limit),
    getKv: (key) => kvGet(tx, key),
    putKv: (key, value) => kvPut(tx, key, value),
    delKv: (key) => kvDelete(tx, key),
    kvKeys: (prefix) => kvKeys(tx, prefix),
    clearSyncKeys: () => clearSyncKeys(tx),
    snapshotBeforeSync: (old) => repo.snapshotBeforeSync(tx, old),
    dropVersions: (id) => repo.dropVersions(tx, id),
  };
}

/** The port the sync cycle and engine use, over `repo`. */
export function repoSyncStore(repo: Repo): SyncStore {
  const db = repo.db;
  return {
    write: (fn) => runTx(db, (tx) => fn(txPort(repo, tx))),
    async read(fn) {
      // A read-only transaction typed as the store transaction: the port's write calls would fail.
      const tx = db.transaction(STORE_TX_SCOPE as StoreName[], "readonly") as unknown as WriteTx;
      const result = await fn(txPort(repo, tx));
      await tx.done;
      return result;
    },
    pendingEntries: (limit) => pendingEntries(db.transaction(["ledger"], "readonly") as unknown as WriteTx, limit),
    syncCounts: () => repo.syncCounts(),
    getKv: (k) => repo.getKv(k),
    setKv: (k, v) => repo.setKv(k, v),
    delKv: (k) => repo.delKv(k),
    getProfile: () => repo.getProfile(),
    setProfile: (p) => repo.setProfile(p),
    mendNoteText: (id) => repo.mendText(id),
    hasBlob: (h) => repo.hasBlob(h),
    getBlob: (h) => repo.getBlob(h),
    putBlob: (b) => repo.putBlob(b),
    emit: (c) => repo.emit(c),
    onChange: (l) => repo.onChange((e) => l(e.profile !== undefined)),
    nameUuid,
    textHash,
  };
}
