// Random three-way merges of texts whose every line holds a token of its own, so that a line's
// copies can be counted in the result even when the merge rebuilt the line around it. A few common
// words are shared between lines: those are what a word diff can wrongly align across lines.
import { describe, expect, it } from "vitest";
import { seededRandom } from "../../tests/support/seeded-random";
import { mergeText } from "./index";

const RUNS = 4000;
const MAX_BASE_LINES = 5;
const MAX_EDITS = 3;
const COMMON = ["appended", "second line", "line", "."];
const TOKEN = /k\d+q/g;

interface Case {
  base: string[];
  local: string[];
  incoming: string[];
  localWins: boolean;
}

function generator(seed: number) {
  const rand = seededRandom(seed);
  const pick = <T>(xs: readonly T[]) => xs[Math.floor(rand() * xs.length)];
  let fresh = 0;
  const line = () => {
    const words = [`k${fresh++}q`];
    for (let n = Math.floor(rand() * 3); n > 0; n--)
      words.splice(Math.floor(rand() * (words.length + 1)), 0, pick(COMMON));
    return words.join(" ");
  };
  const edit = (lines: readonly string[]) => {
    const out = [...lines];
    for (let e = 1 + Math.floor(rand() * MAX_EDITS); e > 0; e--) {
      const at = Math.floor(rand() * (out.length + 1));
      const kind = rand();
      if (kind < 0.45 || out.length === 0) out.splice(at, 0, line());
      else if (kind < 0.75) out.splice(Math.min(at, out.length - 1), 1);
      else out[Math.min(at, out.length - 1)] = line();
    }
    return out;
  };
  return (): Case => {
    const base = Array.from({ length: Math.floor(rand() * (MAX_BASE_LINES + 1)) }, line);
    const local = edit(base);
    // Now and then both sides make the same change, which the merge keeps once.
    const incoming = rand() < 0.1 ? [...local] : edit(base);
    return { base, local, incoming, localWins: rand() < 0.5 };
  };
}

function tokenCounts(text: string): Map<string, number> {
  const m = new Map<string, number>();
  for (const t of text.match(TOKEN) ?? []) m.set(t, (m.get(t) ?? 0) + 1);
  return m;
}

/** What is wrong with the merge of one case, or null. */
function mergeProblem(c: Case): string | null {
  const [base, local, incoming] = [c.base, c.local, c.incoming].map((lines) => lines.join("\n"));
  const result = mergeText(base, local, incoming, c.localWins);
  if (result === null) return "no merge";
  const [b, l, i] = [base, local, incoming].map(tokenCounts);
  for (const [token, n] of tokenCounts(result.text)) {
    const inBase = b.get(token) ?? 0;
    const added = (side: Map<string, number>) => Math.max(0, (side.get(token) ?? 0) - inBase);
    if (n > inBase + added(l) + added(i)) return `${token} appears ${n} times`;
  }
  if (result.conflicted) return null;
  const merged = new Set(result.text.split("\n"));
  const inBase = new Set(c.base);
  for (const [side, other] of [
    [c.local, c.incoming],
    [c.incoming, c.local],
  ]) {
    for (const line of side) {
      const kept = !inBase.has(line) || other.includes(line);
      if (kept && !merged.has(line)) return `clean merge lost the line ${JSON.stringify(line)}`;
    }
  }
  return null;
}

describe("mergeText on random line edits", () => {
  it("never doubles a line, and a clean merge keeps every line that one side added or both kept", () => {
    const next = generator(0x5eed);
    for (let run = 0; run < RUNS; run++) {
      const c = next();
      expect(mergeProblem(c), JSON.stringify(c)).toBeNull();
    }
  });
});
