// The pane's words and small derived labels: save status, counts, dates. Pure, so the labels
// are tested apart from the view.

import { fullDateTime, parseDayKey } from "../../core";
import type { SaveStatus } from "./save-controller";

/** Characters read per minute, for the reading-time estimate. */
export const READING_SPEED = 400;
/** Quiet before the character count is recomputed. */
export const COUNT_DELAY_MS = 250;
/** Longest title, in UTF-16 code units. */
export const TITLE_MAX = 200;
/** Told when typed or pasted text did not fit into the title. */
export const TITLE_CUT_MESSAGE = `标题最多 ${TITLE_MAX} 个字，多出来的部分没有加上`;

const STATUS_LABEL: Record<SaveStatus, string> = {
  saved: "已保存",
  saving: "正在保存…",
  dirty: "未保存",
  error: "保存失败，点此重试",
};

/** The header's status text. */
export function statusLabel(status: SaveStatus, readOnly: boolean): string {
  return readOnly ? "在回收站里" : STATUS_LABEL[status];
}

/** Minutes to read a note of `chars` characters (at least 1). */
export function readingMinutes(chars: number): number {
  return Math.max(1, Math.round(chars / READING_SPEED));
}

/** "N 字", and the reading time when there is anything to read. */
export function countLabel(chars: number): string {
  return chars > 0 ? `${chars} 字 · 约 ${readingMinutes(chars)} 分钟` : `${chars} 字`;
}

const WEEKDAYS = "日一二三四五六";

/** The meta row's date: the diary day with its weekday, else the creation time. */
export function metaDate(diaryDate: string | null, createdAt: number): string {
  if (diaryDate) {
    const d = new Date(parseDayKey(diaryDate));
    return `${d.getFullYear()}年${d.getMonth() + 1}月${d.getDate()}日 星期${WEEKDAYS[d.getDay()]}`;
  }
  return fullDateTime(createdAt);
}

/** A title as typed: line breaks become spaces (the field is one line). */
export function cleanTitle(raw: string): string {
  return raw.replace(/\r\n|[\r\n]/g, " ");
}

/**
 * True when `inserted`, put over the range `from`–`to` of a title, would pass `TITLE_MAX`: the
 * field then keeps only what fits.
 */
export function titleOverflows(title: string, from: number, to: number, inserted: string): boolean {
  return title.length - (to - from) + cleanTitle(inserted).length > TITLE_MAX;
}

/** The mood names, 1 (worst) to 5 (best). */
export const MOOD_NAMES = ["很糟", "不太好", "一般", "不错", "很棒"] as const;

/** Task lines as the preview ticks them: list mark, white space, a box, the rest. */
const PREVIEW_TASK = /^(\s*(?:[-*+]|\d+[.)])\s+\[)([ xX])(\].*)$/;

/** The text with the box of line `line` (0-based) flipped, or null when that line is no task any more. */
export function toggleTaskAt(text: string, line: number): string | null {
  const lines = text.split("\n");
  const m = line >= 0 && line < lines.length ? PREVIEW_TASK.exec(lines[line]) : null;
  if (!m) return null;
  lines[line] = m[1] + (m[2] === " " ? "x" : " ") + m[3];
  return lines.join("\n");
}
