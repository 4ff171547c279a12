import { describe, expect, it } from "vitest";
import { lineDiffRows, type DiffRow } from "./diff-rows";

const lines = (n: number, prefix: string) => Array.from({ length: n }, (_, i) => `${prefix}${i}`);
const same = (text: string): DiffRow => ({ kind: "same", text });

describe("lineDiffRows", () => {
  it("shows two lines of context around each change and folds the rest", () => {
    const middle = lines(10, "m");
    const current = ["a", ...middle, "b"].join("\n");
    const version = ["A", ...middle, "B"].join("\n");
    expect(lineDiffRows(current, version)).toEqual([
      { kind: "del", text: "a" },
      { kind: "add", text: "A" },
      same("m0"),
      same("m1"),
      { kind: "skip", text: "6 行没有变化" },
      same("m8"),
      same("m9"),
      { kind: "del", text: "b" },
      { kind: "add", text: "B" },
    ]);
  });

  it("folds unchanged runs at both ends", () => {
    const current = [...lines(5, "x"), "old", ...lines(4, "y")].join("\n");
    const version = [...lines(5, "x"), ...lines(4, "y")].join("\n");
    expect(lineDiffRows(current, version)).toEqual([
      { kind: "skip", text: "3 行没有变化" },
      same("x3"),
      same("x4"),
      { kind: "del", text: "old" },
      same("y0"),
      same("y1"),
      { kind: "skip", text: "2 行没有变化" },
    ]);
  });

  it("lists lines that come back as additions, empty ones included", () => {
    expect(lineDiffRows("a\nc", "a\n\nb\nc")).toEqual([
      same("a"),
      { kind: "add", text: "" },
      { kind: "add", text: "b" },
      same("c"),
    ]);
  });

  it("gives up on two texts of 10,000 different lines each", () => {
    expect(lineDiffRows(lines(10_000, "a").join("\n"), lines(10_000, "b").join("\n"))).toBeNull();
  });
});
