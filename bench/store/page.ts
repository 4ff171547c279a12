// The in-browser half of the store benchmark: seeds a generated notebook into IndexedDB and
// times `Repo.loadAll` against a bare getAll of the same stores. Driven by bench/store.bench.ts.
import { Repo, openDatabase, type TamblorDB } from "../../core/store/index";
import { generateNotebook } from "../fixtures/notebook";

const SEED_BATCH = 500;
const DB = "store-bench";

let db: TamblorDB | undefined;
let raw: IDBDatabase | undefined;

/** Writes the generated notebook in batches; returns its size. */
async function seed(): Promise<{ notes: number; folders: number; codeUnits: number }> {
  await new Promise((resolve, reject) => {
    const req = indexedDB.deleteDatabase(DB);
    req.onsuccess = resolve;
    req.onerror = () => reject(req.error);
  });
  const { notes, folders } = generateNotebook();
  const seeding = await openDatabase(DB);
  await seeding.put("kv", { phrases: ["你好"], templates: [], dailyGoal: 500 }, "profile");
  for (let i = 0; i < notes.length; i += SEED_BATCH) {
    const tx = seeding.transaction(["notes", "folders"], "readwrite");
    for (const n of notes.slice(i, i + SEED_BATCH)) void tx.objectStore("notes").put(n);
    if (i === 0) for (const f of folders) void tx.objectStore("folders").put(f);
    await tx.done;
  }
  seeding.close();
  db = await openDatabase(DB);
  raw = await new Promise<IDBDatabase>((resolve, reject) => {
    const req = indexedDB.open(DB, 1);
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
  return { notes: notes.length, folders: folders.length, codeUnits: notes.reduce((s, n) => s + n.content.length, 0) };
}

async function timeLoadAll(): Promise<number> {
  const repo = new Repo(db!);
  const t = performance.now();
  const all = await repo.loadAll();
  const ms = performance.now() - t;
  if (all.notes.length === 0) throw new Error("empty notebook");
  return ms;
}

/** The floor: one read-only transaction, getAll on notes and folders and get of the profile, no wrapper. */
async function timeBare(): Promise<number> {
  const t = performance.now();
  const tx = raw!.transaction(["notes", "folders", "kv"], "readonly");
  const req = (r: IDBRequest) =>
    new Promise((resolve, reject) => {
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
  const [notes] = (await Promise.all([
    req(tx.objectStore("notes").getAll()),
    req(tx.objectStore("folders").getAll()),
    req(tx.objectStore("kv").get("profile")),
  ])) as [unknown[], unknown, unknown];
  const ms = performance.now() - t;
  if (notes.length === 0) throw new Error("empty notebook");
  return ms;
}

declare global {
  interface Window {
    __bench: { seed: typeof seed; loadAll: typeof timeLoadAll; bare: typeof timeBare };
  }
}

window.__bench = { seed, loadAll: timeLoadAll, bare: timeBare };
document.body.dataset.ready = "1";
