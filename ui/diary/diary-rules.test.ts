// Local time throughout: the run fixes the zone to Asia/Shanghai (UTC+8).
import { describe, expect, it } from "vitest";
import { dayKey, deriveIndex, type Note } from "../../core/index";
import { dailyQuestion, dayMood, goalProgress, monthFigures, writingStreak } from "./diary-rules";
import { DAILY_QUESTIONS } from "./questions";

function entry(id: string, day: string, createdAt: number, mood = 0): Note {
  return {
    id,
    folderId: null,
    title: id,
    content: id,
    pinned: false,
    createdAt,
    updatedAt: createdAt,
    deletedAt: null,
    diaryDate: day,
    mood,
    remindAt: null,
    images: [],
    tags: [],
    chars: id.length,
  };
}

describe("writingStreak", () => {
  it.each<[string, string[], string, number]>([
    ["yesterday and the day before, today still empty", ["2024-05-01", "2024-04-30"], "2024-05-02", 2],
    ["the same after writing today", ["2024-05-02", "2024-05-01", "2024-04-30"], "2024-05-02", 3],
    ["nothing yesterday nor today", ["2024-04-30", "2024-04-29"], "2024-05-02", 0],
    ["a gap stops the count", ["2024-05-02", "2024-05-01", "2024-04-29", "2024-04-28"], "2024-05-02", 2],
    ["only today", ["2024-05-02"], "2024-05-02", 1],
    ["across a year end", ["2025-01-01", "2024-12-31", "2024-12-30"], "2025-01-01", 3],
    ["across a leap day", ["2024-03-01", "2024-02-29", "2024-02-28"], "2024-03-01", 3],
    ["an empty diary", [], "2024-05-02", 0],
  ])("%s", (_name, days, today, expected) => {
    expect(writingStreak(new Set(days), today)).toBe(expected);
  });

  it("counts by the local day: half past midnight in Shanghai is already the next day", () => {
    // 16:30 UTC on 1 May is 00:30 on 2 May here: yesterday (1 May) still carries the streak.
    const today = dayKey(Date.UTC(2024, 4, 1, 16, 30));
    expect(today).toBe("2024-05-02");
    const late = dayKey(Date.UTC(2024, 4, 1, 15, 59)); // 23:59 on 1 May, local
    expect(writingStreak(new Set([late, "2024-04-30"]), today)).toBe(2);
  });
});

describe("month figures", () => {
  const notes = [
    entry("a1", "2024-05-03", 100, 0),
    entry("a2", "2024-05-03", 200, 4),
    entry("a3", "2024-05-03", 300, 2),
    entry("b", "2024-05-31", 50),
    entry("c", "2024-04-30", 10),
    entry("d", "2024-06-01", 20),
    { ...entry("gone", "2024-05-10", 30), deletedAt: 40 },
  ];
  const diary = deriveIndex(new Map(notes.map((n) => [n.id, n])), new Map()).diary;

  it("lists the month's days newest first, and the newest entry of a day first", () => {
    const f = monthFigures(diary, 2024, 4);
    expect(f.entries.map((n) => n.id)).toEqual(["b", "a3", "a2", "a1"]);
    expect(f.daysWritten).toBe(2);
    expect(f.total).toBe(6);
  });

  it("leaves out the neighbouring months and trashed entries", () => {
    expect(monthFigures(diary, 2024, 3).entries.map((n) => n.id)).toEqual(["c"]);
    expect(monthFigures(diary, 2024, 5).entries.map((n) => n.id)).toEqual(["d"]);
    expect(monthFigures(diary, 2023, 4).daysWritten).toBe(0);
  });

  it("shows a day's mood from its earliest entry that has one", () => {
    expect(dayMood(diary.get("2024-05-03") ?? [])).toBe(4);
    expect(dayMood(diary.get("2024-05-31") ?? [])).toBe(0);
  });
});

describe("goalProgress", () => {
  it.each<[string, Record<string, number>, number, number, number]>([
    ["nothing written today", { "2024-05-01": 900 }, 500, 0, 0],
    ["part of the goal", { "2024-05-02": 125 }, 500, 125, 0.25],
    ["past the goal, the bar is full", { "2024-05-02": 650 }, 500, 650, 1],
  ])("%s", (_name, log, goal, written, fraction) => {
    expect(goalProgress(log, "2024-05-02", goal)).toEqual({ written, fraction });
  });
});

describe("dailyQuestion", () => {
  it("hashes the day key: 2024-05-01 gives entry 36, then 37", () => {
    expect(dailyQuestion("2024-05-01", 0)).toBe(DAILY_QUESTIONS[36]);
    expect(dailyQuestion("2024-05-01", 1)).toBe(DAILY_QUESTIONS[37]);
  });

  it("walks the whole list in order and wraps after the last entry", () => {
    const start = DAILY_QUESTIONS.indexOf(dailyQuestion("2024-05-01", 0));
    const walk = Array.from({ length: DAILY_QUESTIONS.length + 1 }, (_, i) => dailyQuestion("2024-05-01", i));
    expect(walk.slice(0, -1)).toEqual([...DAILY_QUESTIONS.slice(start), ...DAILY_QUESTIONS.slice(0, start)]);
    expect(walk.at(-1)).toBe(walk[0]);
    expect(new Set(walk).size).toBe(61);
  });

  it("keeps the list's fixed ends", () => {
    expect(DAILY_QUESTIONS[0]).toBe("今天有什么小事让你笑了？");
    expect(DAILY_QUESTIONS[60]).toBe("你今天最大的“放过自己”是什么？");
  });
});
