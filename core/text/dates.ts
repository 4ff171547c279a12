// Day keys and the date and time labels of the interface, all in local time and in Chinese.

/** One day in milliseconds. */
export const DAY_MS = 86_400_000;
/** Weekday characters, Sunday first. */
export const WEEKDAY_CHARS = ["日", "一", "二", "三", "四", "五", "六"] as const;

const DAYS_PER_WEEK = 7;
const SECOND_MS = 1000;
const JUST_NOW_SECONDS = 10;
const MINUTE_SECONDS = 60;
const HOUR_MINUTES = 60;
const DAY_HOURS = 24;
const AGO_MAX_DAYS = 30;
const RECENT_WEEK_DAYS = 7;
const RECENT_MONTH_DAYS = 30;
// Calendar arithmetic is done at local noon, so a daylight-saving shift can never change the day.
const NOON = 12;

/** One cell of a month calendar: its day key, day of the month, and whether it lies in the month. */
export interface MonthCell {
  readonly key: string;
  readonly day: number;
  readonly inMonth: boolean;
}

const pad2 = (n: number) => String(n).padStart(2, "0");

function keyOf(d: Date): string {
  return `${String(d.getFullYear()).padStart(4, "0")}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

/** A local date; built with setFullYear so that years below 100 are not read as 19xx. */
function localDate(year: number, monthIndex: number, day: number, hours = 0): Date {
  const d = new Date(2000, 0, 1, hours);
  d.setFullYear(year, monthIndex, day);
  return d;
}

/** The local day key YYYY-MM-DD of a time or date. */
export function dayKey(t: number | Date): string {
  return keyOf(t instanceof Date ? t : new Date(t));
}

/** The day key of today. */
export function todayKey(): string {
  return dayKey(Date.now());
}

function keyParts(key: string): [number, number, number] {
  const [y, m, d] = key.split("-");
  const num = (s: string | undefined) => (s === undefined || s === "" ? 1 : Number(s));
  return [Number(y), num(m), num(d)];
}

/**
 * Local midnight of a day key. A missing month or day counts as 1; out-of-range numbers roll
 * over into the next month or year. NaN for a key that is not a date at all.
 */
export function parseDayKey(key: string): number {
  const [y, m, d] = keyParts(key);
  return localDate(y, m - 1, d).getTime();
}

/** The day key n calendar days after the given one (n may be negative). */
export function addDays(key: string, n: number): string {
  const [y, m, d] = keyParts(key);
  return keyOf(localDate(y, m - 1, d + n, NOON));
}

/** Hours and minutes, 24-hour and zero-padded: "08:05". */
export function clockTime(t: number): string {
  const d = new Date(t);
  return `${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}

/** Local midnight at the start of t's day. */
export function startOfDay(t: number): number {
  const d = new Date(t);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

/** "2024年3月5日 08:05". */
export function fullDateTime(t: number): string {
  const d = new Date(t);
  return `${d.getFullYear()}年${d.getMonth() + 1}月${d.getDate()}日 ${clockTime(t)}`;
}

/** "3月5日" for a day key. */
export function monthDayLabel(key: string): string {
  const d = new Date(parseDayKey(key));
  return `${d.getMonth() + 1}月${d.getDate()}日`;
}

/** Whole calendar days from t's day to now's day (0 today, negative in the future). */
function dayDistance(t: number, now: number): number {
  return Math.round((startOfDay(now) - startOfDay(t)) / DAY_MS);
}

/** The short time of note cards, the palette and completion. */
export function listTimeLabel(t: number, now: number): string {
  const days = dayDistance(t, now);
  if (days <= 0) return clockTime(t);
  if (days === 1) return "昨天";
  const d = new Date(t);
  if (days < RECENT_WEEK_DAYS) return "周" + WEEKDAY_CHARS[d.getDay()];
  const monthDay = `${d.getMonth() + 1}月${d.getDate()}日`;
  return d.getFullYear() === new Date(now).getFullYear() ? monthDay : `${d.getFullYear()}年${monthDay}`;
}

/** "刚刚", "45 秒前", "2 分钟前" … for the time since the last sync and the like. */
export function agoLabel(t: number, now: number): string {
  const s = Math.max(0, Math.round((now - t) / SECOND_MS));
  if (s < JUST_NOW_SECONDS) return "刚刚";
  if (s < MINUTE_SECONDS) return `${s} 秒前`;
  const m = Math.round(s / MINUTE_SECONDS);
  if (m < HOUR_MINUTES) return `${m} 分钟前`;
  const h = Math.round(m / HOUR_MINUTES);
  if (h < DAY_HOURS) return `${h} 小时前`;
  const d = Math.round(h / DAY_HOURS);
  if (d < AGO_MAX_DAYS) return `${d} 天前`;
  return fullDateTime(t);
}

/** The heading that groups a list by date: "今天", "昨天", "近 7 天", "近 30 天", "3月", "2023年3月". */
export function groupLabel(t: number, now: number): string {
  const days = dayDistance(t, now);
  if (days <= 0) return "今天";
  if (days === 1) return "昨天";
  if (days < RECENT_WEEK_DAYS) return "近 7 天";
  if (days < RECENT_MONTH_DAYS) return "近 30 天";
  const d = new Date(t);
  return d.getFullYear() === new Date(now).getFullYear()
    ? `${d.getMonth() + 1}月`
    : `${d.getFullYear()}年${d.getMonth() + 1}月`;
}

/** The cells of a month calendar (month 0 is January), weeks starting on Monday. */
export function monthGrid(year: number, month: number): MonthCell[] {
  const first = localDate(year, month, 1, NOON);
  const length = localDate(year, month + 1, 0, NOON).getDate();
  const lead = (first.getDay() + 6) % DAYS_PER_WEEK;
  const count = Math.ceil((lead + length) / DAYS_PER_WEEK) * DAYS_PER_WEEK;
  const cells: MonthCell[] = [];
  for (let i = 0; i < count; i++) {
    const d = localDate(first.getFullYear(), first.getMonth(), 1 - lead + i, NOON);
    cells.push({ key: keyOf(d), day: d.getDate(), inMonth: d.getMonth() === first.getMonth() });
  }
  return cells;
}
