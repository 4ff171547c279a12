import { describe, expect, it } from "vitest";
import { diffSequences, internSequences, MAX_DIFF_EDITS, type Hunk } from "./index";

const h = (aStart: number, aEnd: number, bStart: number, bEnd: number): Hunk => ({ aStart, aEnd, bStart, bEnd });
const lines = (s: string) => (s === "" ? [] : s.split(""));

/** Applies hunks to a, which must give b back. */
function apply(a: readonly string[], b: readonly string[], hunks: Hunk[]): string[] {
  const out: string[] = [];
  let at = 0;
  for (const x of hunks) {
    out.push(...a.slice(at, x.aStart), ...b.slice(x.bStart, x.bEnd));
    at = x.aEnd;
  }
  return [...out, ...a.slice(at)];
}

describe("diffSequences", () => {
  it.each([
    ["equal", "abc", "abc", []],
    ["both empty", "", "", []],
    ["insert into empty", "", "ab", [h(0, 0, 0, 2)]],
    ["delete all", "ab", "", [h(0, 2, 0, 0)]],
    ["replace middle", "abc", "aXc", [h(1, 2, 1, 2)]],
    ["deletion of a repeated element slides left", "xxx", "xx", [h(0, 1, 0, 0)]],
    ["insertion of a repeated run slides left", "abab", "ababab", [h(0, 0, 0, 2)]],
    ["two separate edits", "abcdef", "aXcdeY", [h(1, 2, 1, 2), h(5, 6, 5, 6)]],
    ["adjacent deletion and insertion form one hunk", "abc", "aXYc", [h(1, 2, 1, 3)]],
  ])("%s", (_name, a, b, expected) => {
    const [x, y] = internSequences([lines(a), lines(b)]);
    const hunks = diffSequences(x, y, { remaining: 1e6 });
    expect(hunks).toEqual(expected);
    expect(apply(lines(a), lines(b), hunks!)).toEqual(lines(b));
  });

  it("slides a pure insertion to start after a line break and end on one", () => {
    // One more "r\n" line: without breaks the insertion slides as far left as it can ("\nr").
    const a = ["p", "\n", "r", "\n"];
    const b = ["p", "\n", "r", "\n", "r", "\n"];
    const [x, y] = internSequences([a, b]);
    const nl = y[1];
    expect(diffSequences(x, y, { remaining: 1e6 }, (e) => e === nl)).toEqual([h(2, 2, 2, 4)]);
    expect(diffSequences(x, y, { remaining: 1e6 })).toEqual([h(1, 1, 1, 3)]);
  });

  it("finds a shortest script on random sequences", () => {
    let seed = 7;
    const rnd = (n: number) => (seed = (seed * 1103515245 + 12345) & 0x7fffffff) % n;
    for (let round = 0; round < 200; round++) {
      const a = Array.from({ length: rnd(30) }, () => "abc"[rnd(3)]);
      const b = Array.from({ length: rnd(30) }, () => "abc"[rnd(3)]);
      const [x, y] = internSequences([a, b]);
      const hunks = diffSequences(x, y, { remaining: 1e6 })!;
      expect(apply(a, b, hunks)).toEqual(b);
      const edits = hunks.reduce((s, k) => s + (k.aEnd - k.aStart) + (k.bEnd - k.bStart), 0);
      expect(edits).toBe(a.length + b.length - 2 * lcs(a, b));
      hunks.forEach((k, i) => i > 0 && expect(k.aStart).toBeGreaterThanOrEqual(hunks[i - 1].aEnd));
    }
  });

  it.each([
    ["at the edit cap", MAX_DIFF_EDITS / 2, true],
    ["past the edit cap", MAX_DIFF_EDITS / 2 + 1, false],
  ])("gives up only past the cap: %s", (_name, n, completes) => {
    const [x, y] = internSequences([Array(n).fill("a"), Array(n).fill("b")]);
    expect(diffSequences(x, y, { remaining: 1e9 }) !== null).toBe(completes);
  });

  it("gives up when the shared budget runs out, and charges it", () => {
    const [x, y] = internSequences([lines("abcdefgh"), lines("hgfedcba")]);
    expect(diffSequences(x, y, { remaining: 5 })).toBeNull();
    const budget = { remaining: 1e6 };
    diffSequences(x, y, budget);
    expect(budget.remaining).toBeLessThan(1e6);
  });
});

function lcs(a: string[], b: string[]): number {
  const row = new Array(b.length + 1).fill(0);
  for (const x of a) {
    let diag = 0;
    for (let j = 1; j <= b.length; j++) {
      const up = row[j];
      row[j] = x === b[j - 1] ? diag + 1 : Math.max(row[j], row[j - 1]);
      diag = up;
    }
  }
  return row[b.length];
}
