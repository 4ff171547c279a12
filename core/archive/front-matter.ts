// The small block at the top of an exported note file: title, times, pin, mood and diary day,
// written as YAML that is also plain JSON per value, and read back leniently from any tool's files.

import type { Note } from "../model/records";
import { clampMood, DAY_KEY_PATTERN } from "../store/note-changes";

/** Fields read back from a front matter block, and the text after it. */
export interface ParsedFrontMatter {
  readonly title: string | null;
  readonly created: number | null;
  readonly updated: number | null;
  readonly pinned: boolean;
  readonly mood: number;
  readonly diary: string | null;
  readonly body: string;
}

export const FRONT_MATTER_FENCE = "---";
const KNOWN_KEYS = new Set(["title", "created", "updated", "pinned", "mood", "diary"]);
/** An opening fence line; trailing spaces or tabs allowed, LF or CRLF. */
const OPENING = /^---[ \t]*\r?\n/;
/** The first later fence line, ended by a line break or the end of the text. */
const CLOSING = /(?:^|\n)---[ \t]*(?:\r?\n|$)/;
const KEY_LINE = /^([A-Za-z_]+):([^]*)$/;
/**
 * Characters JSON leaves raw that YAML readers refuse or take for line breaks (DEL, the C1
 * controls, the line and paragraph separators, two non-characters): escaped, so the block stays
 * YAML for every tool and a value stays on its line for our own reader.
 */
const YAML_UNSAFE = /[\u007f-\u009f\u2028\u2029\ufffe\uffff]/g;

function jsonString(s: string): string {
  return JSON.stringify(s).replace(YAML_UNSAFE, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, "0")}`);
}

/** The front matter block of `note`, every line ended by "\n". */
export function frontMatter(note: Note): string {
  const lines = [FRONT_MATTER_FENCE];
  if (note.title.trim() !== "") lines.push(`title: ${jsonString(note.title)}`);
  lines.push(`created: ${new Date(note.createdAt).toISOString()}`);
  lines.push(`updated: ${new Date(note.updatedAt).toISOString()}`);
  if (note.pinned) lines.push("pinned: true");
  if (note.mood > 0) lines.push(`mood: ${note.mood}`);
  if (note.diaryDate !== null) lines.push(`diary: ${note.diaryDate}`);
  lines.push(FRONT_MATTER_FENCE);
  return lines.map((l) => l + "\n").join("");
}

/** A value as written: a JSON string when quoted (or the quotes dropped when it is not valid JSON). */
function readValue(raw: string): string {
  const v = raw.trim();
  if (!v.startsWith('"')) return v;
  try {
    const parsed: unknown = JSON.parse(v);
    if (typeof parsed === "string") return parsed;
  } catch {
    // Another tool's quoting: keep what lies between the quotes.
  }
  return v.slice(1, -1);
}

function readTime(v: string): number | null {
  const t = Date.parse(v);
  return Number.isFinite(t) ? t : null;
}

/** The front matter of `text` and the body after it; without a block of known keys, all of it is body. */
export function parseFrontMatter(input: string): ParsedFrontMatter {
  const text = input.startsWith("\ufeff") ? input.slice(1) : input;
  const none: ParsedFrontMatter = {
    title: null,
    created: null,
    updated: null,
    pinned: false,
    mood: 0,
    diary: null,
    body: text,
  };
  const open = OPENING.exec(text);
  if (!open) return none;
  const rest = text.slice(open[0].length);
  const close = CLOSING.exec(rest);
  if (!close) return none;
  const block = rest.slice(0, close.index);
  const fields: Record<string, string> = {};
  for (const line of block.split(/\r?\n/)) {
    const m = KEY_LINE.exec(line);
    if (m && KNOWN_KEYS.has(m[1])) fields[m[1]] = readValue(m[2]);
  }
  if (Object.keys(fields).length === 0) return none;
  const mood = Number.parseInt(fields.mood ?? "", 10);
  return {
    title: fields.title ?? null,
    created: fields.created === undefined ? null : readTime(fields.created),
    updated: fields.updated === undefined ? null : readTime(fields.updated),
    pinned: fields.pinned === "true",
    mood: Number.isNaN(mood) ? 0 : clampMood(mood),
    diary: fields.diary !== undefined && DAY_KEY_PATTERN.test(fields.diary) ? fields.diary : null,
    body: rest.slice(close.index + close[0].length),
  };
}
