// Filling a template body's placeholders with the local date and time it is used at.

import { clockTime, dayKey, WEEKDAY_CHARS } from "../../core/index";

const CURSOR = "{{cursor}}";

/** The line under the template body field that explains the placeholders. */
export const PLACEHOLDER_HELP =
  "{{date}} 日期 · {{iso}} 2026-12-19 · {{weekday}} 星期几 · {{time}} 时间 · {{cursor}} 光标位置";

export interface Expanded {
  readonly text: string;
  readonly caret: number;
}

/** The body with its dates and times filled in; the caret where the first cursor mark stood, else at the end. */
export function expandTemplate(body: string, t: Date = new Date()): Expanded {
  const values: Record<string, string> = {
    "{{date}}": `${t.getFullYear()}年${t.getMonth() + 1}月${t.getDate()}日`,
    "{{iso}}": dayKey(t),
    "{{weekday}}": `星期${WEEKDAY_CHARS[t.getDay()]}`,
    "{{time}}": clockTime(t.getTime()),
  };
  const filled = body.replace(/\{\{(date|iso|weekday|time)\}\}/g, (m) => values[m]);
  const at = filled.indexOf(CURSOR);
  if (at < 0) return { text: filled, caret: filled.length };
  return { text: filled.split(CURSOR).join(""), caret: at };
}
