import { describe, expect, it } from "vitest";
import { DAY_MS } from "../text/index";
import { TRASH_RETENTION_DAYS, trashDaysLeft } from "./trash";

describe("days a trashed item has left", () => {
  const at = Date.UTC(2025, 2, 9, 4, 0, 0);
  it.each<[string, number, number]>([
    // A clock read a little before the trashing (a list's clock ticks every 30 s), or a record
    // trashed on a device whose clock runs ahead, still has only the full retention left.
    ["seen 20 s before it was trashed", at - 20_000, TRASH_RETENTION_DAYS],
    ["trashed a day ahead of this clock", at - DAY_MS, TRASH_RETENTION_DAYS],
    ["trashed just now", at, 30],
    ["a millisecond later", at + 1, 30],
    ["one day less a millisecond", at + DAY_MS - 1, 30],
    ["one day", at + DAY_MS, 29],
    ["29 days and a millisecond", at + 29 * DAY_MS + 1, 1],
    ["30 days less a millisecond", at + 30 * DAY_MS - 1, 1],
    ["30 days", at + 30 * DAY_MS, 0],
    ["long past", at + 90 * DAY_MS, 0],
  ])("%s", (_, now, days) => {
    expect(trashDaysLeft(at, now)).toBe(days);
  });
});
