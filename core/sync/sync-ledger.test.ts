import { describe, expect, it } from "vitest";
import type { LedgerEntry } from "../model/records";
import { acknowledged, acknowledgedWithoutRev, failedAt } from "./sync-ledger";
import { isFailed, isPending } from "./store-port";

const entry = (over: Partial<LedgerEntry>): LedgerEntry => ({
  type: "note",
  id: "n",
  rev: 1,
  gen: 2,
  syncedGen: 1,
  deleted: false,
  err: null,
  errGen: 0,
  q: 1,
  o: 1,
  ...over,
});

describe("acknowledgements", () => {
  const cases: Array<[string, LedgerEntry, { pending: boolean; failed: boolean; rev: number }]> = [
    [
      "ok for the current gen settles the entry",
      acknowledged(entry({}), 7, 2),
      { pending: false, failed: false, rev: 7 },
    ],
    [
      "ok for an older gen keeps a later edit pending, with the new rev",
      acknowledged(entry({ gen: 3 }), 7, 2),
      { pending: true, failed: false, rev: 7 },
    ],
    [
      "ok never moves syncedGen back",
      acknowledged(entry({ gen: 5, syncedGen: 4 }), 9, 2),
      { pending: true, failed: false, rev: 9 },
    ],
    [
      "ok clears an old error",
      acknowledged(entry({ err: "x", errGen: 2 }), 3, 2),
      { pending: false, failed: false, rev: 3 },
    ],
    [
      "merged but not stored keeps the rev so the merge is pulled later",
      acknowledgedWithoutRev(entry({}), 2),
      { pending: false, failed: false, rev: 1 },
    ],
    [
      "a rejection holds for the pushed gen",
      failedAt(entry({}), "bad_body", 2),
      { pending: true, failed: true, rev: 1 },
    ],
    [
      "a rejection of an older gen does not fail the newer state",
      failedAt(entry({ gen: 3 }), "bad_body", 2),
      { pending: true, failed: false, rev: 1 },
    ],
  ];
  it.each(cases)("%s", (_n, e, want) =>
    expect({ pending: isPending(e), failed: isFailed(e), rev: e.rev }).toEqual(want),
  );
});
