// The diary's figures, read from the day map and the writing log: the streak, the month's
// entries, today's progress and the daily question. Pure, so each can be checked on a table.

import { addDays, type Note, type WritingLog } from "../../core/index";
import { DAILY_QUESTIONS } from "./questions";

const HASH_BASE = 31;
const HASH_MODULUS = 2 ** 32;

/** The question for a day: a hash of its key, moved on by the offset, wrapping round the list. */
export function dailyQuestion(day: string, offset: number): string {
  let h = 0;
  for (let i = 0; i < day.length; i++) h = (h * HASH_BASE + day.charCodeAt(i)) % HASH_MODULUS;
  const n = DAILY_QUESTIONS.length;
  return DAILY_QUESTIONS[(((h + offset) % n) + n) % n];
}

/** Days written in a row, ending today, or yesterday while today is still unwritten. */
export function writingStreak(days: ReadonlySet<string>, today: string): number {
  let day = days.has(today) ? today : addDays(today, -1);
  let n = 0;
  while (days.has(day)) {
    n += 1;
    day = addDays(day, -1);
  }
  return n;
}

export interface MonthFigures {
  /** Newest day first; within a day, the newest created first. */
  readonly entries: readonly Note[];
  readonly daysWritten: number;
  readonly total: number;
}

const pad2 = (n: number) => String(n).padStart(2, "0");

/** The "YYYY-MM" prefix of a month (January = 0). */
export function monthPrefix(year: number, month: number): string {
  return `${String(year).padStart(4, "0")}-${pad2(month + 1)}`;
}

/** The entries of one month and the diary's totals, from the day map (entries oldest first). */
export function monthFigures(diary: ReadonlyMap<string, readonly Note[]>, year: number, month: number): MonthFigures {
  const prefix = `${monthPrefix(year, month)}-`;
  const days = [...diary.keys()]
    .filter((d) => d.startsWith(prefix) && (diary.get(d)?.length ?? 0) > 0)
    .sort()
    .reverse();
  let total = 0;
  for (const list of diary.values()) total += list.length;
  return { entries: days.flatMap((d) => [...(diary.get(d) ?? [])].reverse()), daysWritten: days.length, total };
}

export interface GoalProgress {
  readonly written: number;
  /** 0 to 1. */
  readonly fraction: number;
}

/** Today's characters against the daily goal (a goal above 0). */
export function goalProgress(log: WritingLog, today: string, goal: number): GoalProgress {
  const written = log[today] ?? 0;
  return { written, fraction: Math.min(1, written / goal) };
}

/** The mood shown for a day: the first entry's, in creation order, that has one; 0 for none. */
export function dayMood(entries: readonly Note[]): number {
  return entries.find((n) => n.mood > 0)?.mood ?? 0;
}
