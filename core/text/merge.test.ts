import { describe, expect, it } from "vitest";
import vectors from "./merge-vectors.json";
import { MERGE_MAX_TOKENS, mergeText, mergeTokens } from "./index";

interface Vector {
  name: string;
  base: string;
  local: string;
  incoming: string;
  localWins: boolean;
  expected: string | null;
  conflicted: boolean;
}

describe("mergeText (shared vectors)", () => {
  it.each((vectors as Vector[]).map((v) => [v.name, v] as const))("%s", (_name, v) => {
    const result = mergeText(v.base, v.local, v.incoming, v.localWins);
    expect(result).toEqual(v.expected === null ? null : { text: v.expected, conflicted: v.conflicted });
  });
});

describe("mergeText limits", () => {
  it("merges texts of exactly the token limit", () => {
    const base = ".".repeat(MERGE_MAX_TOKENS);
    const local = "L" + base.slice(1);
    const incoming = base.slice(1) + "I";
    expect(mergeText(base, local, incoming, true)).toEqual({ text: "L" + base.slice(2) + "I", conflicted: false });
  });

  it("keeps every one-sided edit of a long text with many scattered edits", () => {
    const words = Array.from({ length: 3000 }, (_, i) => `w${i}`);
    const edit = (every: number, offset: number) =>
      words.map((w, i) => (i % every === offset ? w.toUpperCase() : w)).join(". ");
    const merged = mergeText(words.join(". "), edit(50, 0), edit(50, 25), true);
    const expected = words.map((w, i) => (i % 25 === 0 ? w.toUpperCase() : w)).join(". ");
    expect(merged).toEqual({ text: expected, conflicted: false });
  });
});

describe("mergeText on random small texts", () => {
  it("merges texts of any characters with a few edits on each side", () => {
    const pieces = ["a", "b", " ", "\n", "\r\n", "\r", "中", "文", "😀", "\ud800", "。", "x y"];
    let seed = 11;
    const rnd = (n: number) => (seed = (seed * 1103515245 + 12345) & 0x7fffffff) % n;
    const text = () => Array.from({ length: rnd(12) }, () => pieces[rnd(pieces.length)]).join("");
    const edit = (t: string) => {
      const at = rnd(t.length + 1);
      return t.slice(0, at) + text() + t.slice(Math.min(t.length, at + rnd(4)));
    };
    for (let round = 0; round < 500; round++) {
      const base = text();
      const local = edit(base);
      const incoming = edit(base);
      expect(mergeText(base, local, incoming, round % 2 === 0)).not.toBeNull();
    }
  });
});

describe("mergeTokens", () => {
  it.each([
    ["words, spaces, han, punctuation", "ab  c中。", ["ab", "  ", "c", "中", "。"]],
    ["line breaks", "a\r\nb\n\rc", ["a", "\r\n", "b", "\n", "\r", "c"]],
    ["emoji are one code point each", "😀👍🏽", ["😀", "👍", "🏽"]],
    ["accented, greek and cyrillic words", "café λόγος слово", ["café", " ", "λόγος", " ", "слово"]],
    ["lone surrogate kept", "a\ud800b", ["a", "\ud800", "b"]],
  ])("%s", (_name, text, tokens) => {
    expect(mergeTokens(text)).toEqual(tokens);
    expect(mergeTokens(text).join("")).toBe(text);
  });

  it("stops at the limit", () => {
    expect(mergeTokens("a b c", 4)).toBeNull();
    expect(mergeTokens("a b c", 5)).toHaveLength(5);
  });
});
