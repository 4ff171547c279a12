import { describe, expect, it } from "vitest";
import { KV_ACCOUNT, KV_PROFILE, KV_WELCOMED, KV_WRITING, clearSyncKeys, kvDelete, kvGet, kvPut } from "./kv";
import { deleteEntry, getEntry, markChanged, markSynced, newEntry, putEntry, queueOf } from "./ledger";
import type { LedgerEntry } from "../model/records";
import { fixture } from "./test-support";
import { openStoreTx, runTx } from "./transaction";

describe("queue state", () => {
  const base = { gen: 0, syncedGen: 0, err: null as string | null, errGen: 0 };
  it.each([
    ["settled", { gen: 3, syncedGen: 3 }, 0],
    ["settled with an old error", { gen: 3, syncedGen: 3, err: "too_large", errGen: 3 }, 0],
    ["pending", { gen: 4, syncedGen: 3 }, 1],
    ["pending, error of an earlier generation", { gen: 4, syncedGen: 3, err: "too_large", errGen: 3 }, 1],
    ["pending and failed", { gen: 4, syncedGen: 3, err: "too_large", errGen: 4 }, 2],
  ])("%s", (_label, fields, q) => expect(queueOf({ ...base, ...fields })).toBe(q));
});

describe("ledger helpers", () => {
  it("keeps ('note', X) and ('folder', X) apart and raises generations one by one", async () => {
    const { db } = await fixture();
    await runTx(db, async (tx) => {
      await markChanged(tx, "note", "x");
      await markChanged(tx, "note", "x");
      await markChanged(tx, "folder", "x", true);
    });
    const tx = db.transaction(["ledger"], "readonly");
    const note = await getEntry(tx, "note", "x");
    const folder = await getEntry(tx, "folder", "x");
    expect(note).toMatchObject({ gen: 2, syncedGen: 0, deleted: false, q: 1, o: 1 });
    expect(folder).toMatchObject({ gen: 1, deleted: true, q: 1, o: 0 });
  });

  it("derives q and o at every write, whatever the caller passed", async () => {
    const { db } = await fixture();
    const written = await runTx(db, async (tx) => {
      const e: LedgerEntry = {
        ...newEntry("profile", "profile"),
        gen: 3,
        syncedGen: 3,
        err: "bad",
        errGen: 3,
        q: 2,
        o: 0,
      };
      const first = await putEntry(tx, e);
      const raised = await markChanged(tx, "profile", "profile");
      const failed = await putEntry(tx, { ...raised, err: "bad", errGen: 4 });
      return [first, raised, failed].map((x) => [x.q, x.o]);
    });
    expect(written).toEqual([
      [0, 2],
      [1, 2],
      [2, 2],
    ]);
  });

  it("markSynced settles at the current generation and clears the error", async () => {
    const { db } = await fixture();
    const [fresh, after] = await runTx(db, async (tx) => {
      const fresh = await markSynced(tx, "note", "n1", 7, false);
      await markChanged(tx, "note", "n2");
      await markChanged(tx, "note", "n2");
      await putEntry(tx, { ...(await getEntry(tx, "note", "n2"))!, err: "x", errGen: 2 });
      return [fresh, await markSynced(tx, "note", "n2", 9, true)];
    });
    expect(fresh).toEqual({ ...newEntry("note", "n1"), rev: 7 });
    expect(after).toEqual({
      type: "note",
      id: "n2",
      rev: 9,
      gen: 2,
      syncedGen: 2,
      deleted: true,
      err: null,
      errGen: 0,
      q: 0,
      o: 1,
    });
  });

  it("rejects a record kind that no queue would ever push", () => {
    expect(() => newEntry("image" as never, "x")).toThrow(/unknown ledger record type/);
  });

  it("deleteEntry removes only its own key", async () => {
    const { db } = await fixture();
    await runTx(db, async (tx) => {
      await markChanged(tx, "note", "a");
      await markChanged(tx, "folder", "a");
      await deleteEntry(tx, "note", "a");
    });
    expect((await db.getAll("ledger")).map((e) => [e.type, e.id])).toEqual([["folder", "a"]]);
  });
});

describe("syncCounts over byQueue", () => {
  it("counts pending and failed entries apart, whatever their kind", async () => {
    const { db, repo } = await fixture();
    await runTx(db, async (tx) => {
      for (const [type, id] of [
        ["folder", "f"],
        ["note", "a"],
        ["note", "b"],
        ["profile", "profile"],
      ] as const) {
        await markChanged(tx, type, id);
      }
      await putEntry(tx, { ...(await getEntry(tx, "note", "b"))!, err: "too_large", errGen: 1 });
      await markSynced(tx, "note", "c", 4, false);
    });
    expect(await repo.syncCounts()).toEqual({ pending: 3, failed: 1 });
    const order = await db.getAllFromIndex("ledger", "byQueue");
    expect(order.map((e) => `${e.q}${e.o}:${e.id}`)).toEqual(["01:c", "10:f", "11:a", "12:profile", "21:b"]);
  });
});

describe("kv helpers", () => {
  it("clearSyncKeys removes the whole sync range and nothing outside it", async () => {
    const { db } = await fixture();
    const keep = [KV_PROFILE, KV_WRITING, KV_WELCOMED, KV_ACCOUNT, "sync", "synd.x", "sync0"];
    const drop = [
      "sync.user_id",
      "sync.server",
      "sync.epoch",
      "sync.cursor",
      "sync.rewind",
      "sync.profile_base",
      "sync.profile_err",
      "sync/",
    ];
    await runTx(db, async (tx) => {
      for (const k of [...keep, ...drop]) await kvPut(tx, k, k);
      await clearSyncKeys(tx);
    });
    expect((await db.getAllKeys("kv")).sort()).toEqual([...keep].sort());
  });

  it("get, put and delete inside one transaction see each other", async () => {
    const { db } = await fixture();
    const seen = await runTx(db, async (tx) => {
      await kvPut(tx, "sync.epoch", 3);
      const a = await kvGet(tx, "sync.epoch");
      await kvDelete(tx, "sync.epoch");
      return [a, await kvGet(tx, "sync.epoch")];
    });
    expect(seen).toEqual([3, undefined]);
  });

  it("openStoreTx spans the five stores and never blobs", async () => {
    const { db } = await fixture();
    const tx = openStoreTx(db);
    expect([...tx.objectStoreNames].sort()).toEqual(["folders", "kv", "ledger", "notes", "versions"]);
    await tx.done;
  });
});
