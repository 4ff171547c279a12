// Fixtures for the store's tests: a fresh database per test, a settable clock, a recorder of
// change events and a way to make one store's writes fail mid-transaction.

import "fake-indexeddb/auto";
import type { ChangeEvent } from "./events";
import { newId } from "./ids";
import { Repo } from "./repo";
import { openDatabase, type StoreName, type TamblorDB } from "./schema";

/** 2024-05-01 10:00 in Shanghai: a fixed "now" far from any day boundary. */
export const T0 = Date.UTC(2024, 4, 1, 2, 0, 0);
export const MINUTE = 60_000;

/** A repository on a database of its own, a clock the test moves, and the events it announced. */
export interface Fixture {
  repo: Repo;
  db: TamblorDB;
  events: ChangeEvent[];
  /** Sets the clock to T0 + `ms`. */
  at(ms: number): void;
}

export async function fixture(): Promise<Fixture> {
  const db = await openDatabase(`test-${newId()}`);
  let now = T0;
  const repo = new Repo(db, () => now);
  const events: ChangeEvent[] = [];
  repo.onChange((e) => events.push(e));
  return { repo, db, events, at: (ms) => void (now = T0 + ms) };
}

/**
 * The same database, except that every write to `store` fails the way a refused request does:
 * the transaction aborts and the request rejects. Everything else passes through.
 */
export function failingWrites(db: TamblorDB, store: StoreName): TamblorDB {
  const failStore = (s: object, tx: { abort(): void }) =>
    new Proxy(s, {
      get(target, p) {
        const v = Reflect.get(target, p, target);
        if (p === "put" || p === "delete") {
          return (...args: unknown[]) => {
            const req = (v as (...a: unknown[]) => Promise<unknown>).apply(target, args);
            try {
              tx.abort();
            } catch {
              /* already aborted by an earlier write */
            }
            return req;
          };
        }
        return typeof v === "function" ? v.bind(target) : v;
      },
    });
  const wrapTx = (tx: object) =>
    new Proxy(tx, {
      get(target, p) {
        const v = Reflect.get(target, p, target);
        if (p === "objectStore") {
          return (name: string) => {
            const s = (v as (n: string) => object).call(target, name);
            return name === store ? failStore(s, target as { abort(): void }) : s;
          };
        }
        return typeof v === "function" ? v.bind(target) : v;
      },
    });
  return new Proxy(db, {
    get(target, p) {
      const v = Reflect.get(target, p, target);
      if (p === "transaction")
        return (...args: unknown[]) => wrapTx((v as (...a: unknown[]) => object).apply(target, args));
      return typeof v === "function" ? v.bind(target) : v;
    },
  });
}

/** Everything in the notebook's stores, for before/after comparisons. */
export async function dump(db: TamblorDB): Promise<Record<string, unknown[]>> {
  const out: Record<string, unknown[]> = {};
  for (const s of ["notes", "folders", "ledger", "versions", "blobs"] as const) out[s] = await db.getAll(s);
  out.kv = await db.getAllKeys("kv");
  out.kvValues = await db.getAll("kv");
  return out;
}
