// These cases read local time; the test run fixes the zone to Asia/Shanghai (UTC+8, no DST).
import { describe, expect, it } from "vitest";
import {
  addDays,
  agoLabel,
  clockTime,
  dayKey,
  fullDateTime,
  groupLabel,
  listTimeLabel,
  monthDayLabel,
  monthGrid,
  parseDayKey,
  startOfDay,
} from "./index";

const at = (y: number, m: number, d: number, h = 0, min = 0, s = 0) => new Date(y, m - 1, d, h, min, s).getTime();
const SEC = 1000;
const DAY = 86_400_000;

describe("day keys", () => {
  it.each([
    ["pads month and day", dayKey(at(2024, 3, 5, 23, 59)), "2024-03-05"],
    ["takes a Date", dayKey(new Date(2024, 11, 31)), "2024-12-31"],
    ["local, not UTC", dayKey(Date.UTC(2024, 0, 1, 16)), "2024-01-02"],
    ["adds across a month end", addDays("2024-02-28", 2), "2024-03-01"],
    ["subtracts across a year", addDays("2024-01-01", -1), "2023-12-31"],
    ["monthDayLabel has no padding", monthDayLabel("2024-03-05"), "3月5日"],
  ])("%s", (_name, got, expected) => {
    expect(got).toBe(expected);
  });

  it.each([
    ["2024-03-05", at(2024, 3, 5)],
    ["2024-03", at(2024, 3, 1)],
    ["2024", at(2024, 1, 1)],
    ["2024-02-30", at(2024, 3, 1)],
    ["2024-13-01", at(2025, 1, 1)],
    ["0099-01-01", new Date(2000, 0, 1).setFullYear(99, 0, 1)],
  ])("parseDayKey(%s)", (key, time) => {
    expect(parseDayKey(key)).toBe(time);
  });

  it("gives NaN rather than throwing for a key that is no date", () => {
    expect(parseDayKey("garbage")).toBeNaN();
  });
});

describe("clock and full date", () => {
  it.each([
    [clockTime(at(2024, 3, 5, 8, 5)), "08:05"],
    [fullDateTime(at(2024, 3, 5, 8, 5)), "2024年3月5日 08:05"],
    [String(startOfDay(at(2024, 3, 5, 13, 30))), String(at(2024, 3, 5))],
  ])("%s", (got, expected) => {
    expect(got).toBe(expected);
  });
});

describe("listTimeLabel", () => {
  const now = at(2024, 6, 15, 23, 59);
  it.each([
    ["same day shows the clock", at(2024, 6, 15, 0, 1), now, "00:01"],
    ["just after midnight is yesterday", at(2024, 6, 15, 0, 1), at(2024, 6, 16, 0, 1), "昨天"],
    ["future shows the clock", at(2024, 6, 20, 9, 0), now, "09:00"],
    ["two days back is a weekday", at(2024, 6, 13, 12), now, "周四"],
    ["six days back", at(2024, 6, 9, 12), now, "周日"],
    ["seven days back, same year", at(2024, 6, 8, 12), now, "6月8日"],
    ["another year", at(2023, 12, 30, 12), at(2024, 1, 10), "2023年12月30日"],
  ])("%s", (_name, t, nowAt, label) => {
    expect(listTimeLabel(t, nowAt)).toBe(label);
  });
});

describe("agoLabel", () => {
  const now = at(2024, 6, 15, 12);
  it.each([
    ["future is just now", now + 60 * SEC, "刚刚"],
    ["9 seconds", now - 9 * SEC, "刚刚"],
    ["45 seconds", now - 45 * SEC, "45 秒前"],
    ["90 seconds round to 2 minutes", now - 90 * SEC, "2 分钟前"],
    ["59.5 minutes round up to an hour", now - 3570 * SEC, "1 小时前"],
    ["23 hours", now - 23 * 3600 * SEC, "23 小时前"],
    ["29 days", now - 29 * DAY, "29 天前"],
    ["40 days shows the date", now - 40 * DAY, fullDateTime(now - 40 * DAY)],
  ])("%s", (_name, t, label) => {
    expect(agoLabel(t, now)).toBe(label);
  });
});

describe("groupLabel", () => {
  const now = at(2024, 6, 15, 12);
  it.each([
    [now + DAY, "今天"],
    [at(2024, 6, 15, 0), "今天"],
    [at(2024, 6, 14, 23), "昨天"],
    [at(2024, 6, 9), "近 7 天"],
    [at(2024, 6, 8), "近 30 天"],
    [at(2024, 5, 17), "近 30 天"],
    [at(2024, 5, 16), "5月"],
    [at(2023, 12, 1), "2023年12月"],
  ])("%s", (t, label) => {
    expect(groupLabel(t, now)).toBe(label);
  });
});

describe("monthGrid", () => {
  it("a 28-day month starting on Monday fills exactly four weeks", () => {
    const cells = monthGrid(2021, 1); // February 2021 starts on a Monday
    expect(cells).toHaveLength(28);
    expect(cells.every((c) => c.inMonth)).toBe(true);
    expect(cells[0]).toEqual({ key: "2021-02-01", day: 1, inMonth: true });
  });

  it("a month starting on Sunday has six leading cells from the month before", () => {
    const cells = monthGrid(2024, 8); // September 2024 starts on a Sunday
    expect(cells.slice(0, 7).map((c) => [c.key, c.inMonth])).toEqual([
      ["2024-08-26", false],
      ["2024-08-27", false],
      ["2024-08-28", false],
      ["2024-08-29", false],
      ["2024-08-30", false],
      ["2024-08-31", false],
      ["2024-09-01", true],
    ]);
    expect(cells).toHaveLength(42);
    expect(cells[41]).toEqual({ key: "2024-10-06", day: 6, inMonth: false });
  });
});
