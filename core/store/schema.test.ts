import { describe, expect, it, vi } from "vitest";
import { openDB } from "idb";
import { newId } from "./ids";
import { Repo } from "./repo";
import { DB_NAME, openDatabase } from "./schema";
import "./test-support";

describe("openDatabase", () => {
  it("creates the six stores with their keys and indexes, and no records", async () => {
    const db = await openDatabase(`schema-${newId()}`);
    expect(db.version).toBe(1);
    const tx = db.transaction([...db.objectStoreNames], "readonly");
    const shape = [...db.objectStoreNames].sort().map((name) => {
      const s = tx.objectStore(name);
      const indexes = [...s.indexNames].map((i) => [i, s.index(i).keyPath, s.index(i).unique]);
      return [name, s.keyPath, indexes];
    });
    expect(shape).toEqual([
      ["blobs", "hash", []],
      ["folders", "id", []],
      ["kv", null, []],
      ["ledger", ["type", "id"], [["byQueue", ["q", "o"], false]]],
      ["notes", "id", []],
      ["versions", "id", [["byNote", "noteId", false]]],
    ]);
    for (const name of db.objectStoreNames) expect(await tx.objectStore(name).count()).toBe(0);
    const repo = new Repo(db);
    expect(await repo.getProfile()).toEqual({ phrases: [], templates: [], dailyGoal: 0 });
    expect(await repo.writingLog()).toEqual({});
    db.close();
  });

  it("uses the notebook name by default", () => {
    expect(DB_NAME).toBe("tamblor");
  });

  it("steps aside when another context upgrades the database", async () => {
    const name = `schema-${newId()}`;
    const onUpgrade = vi.fn();
    const db = await openDatabase(name, onUpgrade);
    // Without the close, this open would be blocked for as long as the page lives.
    const newer = await openDB(name, 2);
    expect(onUpgrade).toHaveBeenCalledTimes(1);
    expect(newer.version).toBe(2);
    await expect(db.get("kv", "profile")).rejects.toThrow();
    newer.close();
  });

  it("reopening keeps what was stored", async () => {
    const name = `schema-${newId()}`;
    const first = await openDatabase(name);
    await first.put("kv", true, "welcomed");
    first.close();
    const again = await openDatabase(name);
    expect(await again.get("kv", "welcomed")).toBe(true);
    again.close();
  });
});
