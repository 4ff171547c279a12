import { describe, expect, it } from "vitest";
import { nextEntry, placeMenu } from "./menu";

const view = { width: 1000, height: 800 };
const menu = { width: 200, height: 300 };
const rect = (left: number, top: number, w = 32, h = 32) => ({
  left,
  top,
  right: left + w,
  bottom: top + h,
  x: left,
  y: top,
});

describe("placing a popup menu", () => {
  it.each([
    ["under an element, start-aligned", rect(100, 20), "start", { left: 100, top: 58 }],
    ["under an element, end-aligned", rect(500, 20), "end", { left: 332, top: 58 }],
    ["above an element near the bottom", rect(100, 700), "start", { left: 100, top: 394 }],
    ["clamped inside the right edge", rect(950, 20), "start", { left: 792, top: 58 }],
    ["clamped inside the left edge", rect(20, 20), "end", { left: 8, top: 58 }],
    ["at a point", { x: 300, y: 100 }, "start", { left: 300, top: 100 }],
    ["at a point near the bottom", { x: 300, y: 700 }, "start", { left: 300, top: 400 }],
    ["at a point with no room above either", { x: 300, y: 200 }, "start", { left: 300, top: 200 }],
  ] as const)("%s", (_, anchor, align, expected) => {
    expect(placeMenu(anchor, menu, view, align)).toEqual(expected);
  });

  it("never goes above the top margin", () => {
    expect(placeMenu({ x: 10, y: 790 }, { width: 100, height: 900 }, view, "start").top).toBe(8);
  });
});

describe("moving among a menu's entries", () => {
  it.each([
    ["down from the first", "ArrowDown", 0, 4, 1],
    ["down from the last wraps", "ArrowDown", 3, 4, 0],
    ["down with none focused", "ArrowDown", -1, 4, 0],
    ["up from the first wraps", "ArrowUp", 0, 4, 3],
    ["up with none focused", "ArrowUp", -1, 4, 3],
    ["up from the middle", "ArrowUp", 2, 4, 1],
    ["home", "Home", 2, 4, 0],
    ["end", "End", 1, 4, 3],
    ["another key", "a", 1, 4, null],
    ["no enabled entry", "ArrowDown", -1, 0, null],
  ] as const)("%s", (_, key, from, count, expected) => {
    expect(nextEntry(key, from, count)).toBe(expected);
  });
});
