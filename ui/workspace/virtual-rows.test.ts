import { describe, expect, it } from "vitest";
import { rowAt, rowOffsets, scrollToShow, visibleRange } from "./virtual-rows";

describe("windowing", () => {
  const offsets = rowOffsets([30, 100, 100, 30, 100]); // 0 30 130 230 260 360

  it.each([
    [0, 0],
    [29.9, 0],
    [30, 1],
    [129, 1],
    [259, 3],
    [360, 4],
    [1e6, 4],
  ])("the row at y=%d is %d", (y, row) => {
    expect(rowAt(offsets, y)).toBe(row);
  });

  it.each([
    ["top", 0, 100, { start: 0, end: 2 }],
    ["middle", 140, 100, { start: 2, end: 4 }],
    ["past the end", 900, 100, { start: 4, end: 5 }],
  ])("draws the rows around the %s", (_, top, height, range) => {
    expect(visibleRange(offsets, top, height, 0)).toEqual(range);
  });

  it("draws nothing for an empty list", () => {
    expect(visibleRange(rowOffsets([]), 0, 500)).toEqual({ start: 0, end: 0 });
  });

  it.each([
    ["above", 1, 200, 100, 30],
    ["below", 4, 0, 100, 260],
    ["already shown", 1, 0, 200, null],
  ])("scrolls the least to a row %s", (_, row, top, height, expected) => {
    expect(scrollToShow(offsets, row, top, height)).toBe(expected);
  });
});
