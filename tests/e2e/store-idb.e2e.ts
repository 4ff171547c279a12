// The note store on Chromium's own IndexedDB: the schema, compound keys, the byQueue ranges,
// multi-store transactions that commit or roll back whole, and stepping aside for an upgrade.
import { expect, test, type Page } from "@playwright/test";
import type * as Store from "../../core/store/index";

type W = Window & { __store: typeof Store };

async function open(page: Page) {
  await page.goto("/__harness/store.html");
  await page.waitForFunction(() => document.body.dataset.ready === "1");
}

test("a fresh database has the six stores with their keys and indexes, and no records", async ({ page }) => {
  await open(page);
  const shape = await page.evaluate(async () => {
    const s = (window as unknown as W).__store;
    const db = await s.openDatabase(`shape-${s.newId()}`);
    const tx = db.transaction([...db.objectStoreNames], "readonly");
    const stores = [...db.objectStoreNames].sort().map((name) => {
      const st = tx.objectStore(name);
      return [name, st.keyPath, [...st.indexNames].map((i) => [i, st.index(i).keyPath, st.index(i).unique])];
    });
    const counts = await Promise.all([...db.objectStoreNames].map((n) => tx.objectStore(n).count()));
    const repo = new s.Repo(db);
    return { version: db.version, stores, counts, profile: await repo.getProfile(), log: await repo.writingLog() };
  });
  expect(shape).toEqual({
    version: 1,
    stores: [
      ["blobs", "hash", []],
      ["folders", "id", []],
      ["kv", null, []],
      ["ledger", ["type", "id"], [["byQueue", ["q", "o"], false]]],
      ["notes", "id", []],
      ["versions", "id", [["byNote", "noteId", false]]],
    ],
    counts: [0, 0, 0, 0, 0, 0],
    profile: { phrases: [], templates: [], dailyGoal: 0 },
    log: {},
  });
});

test("compound ledger keys, byQueue order and counts, and the sync key range", async ({ page }) => {
  await open(page);
  const result = await page.evaluate(async () => {
    const s = (window as unknown as W).__store;
    const db = await s.openDatabase(`ledger-${s.newId()}`);
    await s.runTx(db, async (tx) => {
      await s.markChanged(tx, "note", "x");
      await s.markChanged(tx, "folder", "x");
      await s.markChanged(tx, "profile", "profile");
      await s.markChanged(tx, "note", "y");
      await s.putEntry(tx, { ...(await s.getEntry(tx, "note", "y"))!, err: "too_large", errGen: 1 });
      await s.markSynced(tx, "note", "z", 5, false);
      for (const k of ["profile", "writing", "welcomed", "account", "sync.epoch", "sync.cursor", "sync/", "sync"]) {
        await s.kvPut(tx, k, 1);
      }
      await s.clearSyncKeys(tx);
    });
    const repo = new s.Repo(db);
    return {
      keys: (await db.getAllKeys("ledger")).map((k) => k.join("/")),
      queue: (await db.getAllFromIndex("ledger", "byQueue")).map((e) => `${e.q}${e.o}:${e.type}/${e.id}`),
      counts: await repo.syncCounts(),
      kv: (await db.getAllKeys("kv")).sort(),
    };
  });
  expect(result).toEqual({
    keys: ["folder/x", "note/x", "note/y", "note/z", "profile/profile"],
    queue: ["01:note/z", "10:folder/x", "11:note/x", "12:profile/profile", "21:note/y"],
    counts: { pending: 3, failed: 1 },
    kv: ["account", "profile", "sync", "welcomed", "writing"],
  });
});

test("multi-store changes commit together, and a failed one leaves nothing behind", async ({ page }) => {
  await open(page);
  const result = await page.evaluate(async () => {
    const s = (window as unknown as W).__store;
    const db = await s.openDatabase(`tx-${s.newId()}`);
    let t = Date.UTC(2024, 4, 1, 2);
    const repo = new s.Repo(db, () => t);
    const heard: number[] = [];
    repo.onChange((e) => heard.push((e.notes?.length ?? 0) + (e.folders?.length ?? 0)));
    const top = (await repo.createFolder("顶层", null))!;
    const sub = (await repo.createFolder("子", top.id))!;
    const a = await repo.createNote({ folderId: sub.id, content: "x".repeat(300) });
    const b = await repo.createNote({ folderId: top.id, content: "#标签 内容" });
    t += 60_000;
    await repo.updateNote(a.id, { content: "short" }); // a large deletion: versioned in the same transaction
    t += 60_000;
    await repo.trashFolder(top.id);
    const trashed = (await repo.loadAll()).notes.map((n) => n.deletedAt);
    await repo.restoreFolder(top.id);
    const snapshot = async () =>
      JSON.stringify(
        await Promise.all((["notes", "folders", "ledger", "kv", "versions"] as const).map((n) => db.getAll(n))),
      );
    const before = await snapshot();
    const heardBefore = heard.length;
    const failures: string[] = [];
    // A change function that throws half way through a batch.
    await repo
      .mutateNotes([a.id, b.id], (n) => {
        if (n.id === b.id) throw new Error("boom");
        return { ...n, pinned: true };
      })
      .catch((e: Error) => failures.push(e.message));
    // A record the database refuses after the first one was written.
    await repo
      .mutateNotes([a.id, b.id], (n) => ({ ...n, title: n.id === b.id ? ((() => 0) as unknown as string) : "ok" }))
      .catch((e: Error) => failures.push(e.name));
    return {
      trashed,
      tags: (await repo.getNote(b.id))!.tags,
      versions: (await repo.listVersions(a.id)).map((v) => [v.kind, v.content.length]),
      gens: [(await db.get("ledger", ["note", a.id]))!.gen, (await db.get("ledger", ["folder", top.id]))!.gen],
      unchanged: (await snapshot()) === before,
      failures,
      silent: heard.length === heardBefore,
      restored: (await repo.loadAll()).notes.every((n) => n.deletedAt === null),
    };
  });
  expect(result).toEqual({
    trashed: [Date.UTC(2024, 4, 1, 2) + 120_000, Date.UTC(2024, 4, 1, 2) + 120_000].sort(),
    tags: ["标签"],
    versions: [[0, 300]],
    gens: [4, 3],
    unchanged: true,
    failures: ["boom", "DataCloneError"],
    silent: true,
    restored: true,
  });
});

test("an upgrade from another tab makes the open page step aside and reload", async ({ page, context }) => {
  await open(page);
  const name = await page.evaluate(async () => {
    const s = (window as unknown as W).__store;
    const name = `upgrade-${s.newId()}`;
    await s.openDatabase(name);
    return name;
  });
  const other = await context.newPage();
  await open(other);
  const reloaded = page.waitForEvent("load");
  const version = await other.evaluate(
    (n) =>
      new Promise<number>((resolve, reject) => {
        const req = indexedDB.open(n, 2);
        req.onsuccess = () => resolve(req.result.version);
        req.onerror = () => reject(req.error);
      }),
    name,
  );
  await reloaded;
  expect(version).toBe(2);
});
