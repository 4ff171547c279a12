// Tags are "#word" inside the note text; this file holds the one pattern that recognises them
// and the functions that read, rewrite and complete them. Tags compare in lowercase.

import { inlineCodeRanges, isFenceLine, replaceInlineCode } from "./markdown-lines";

/** Longest tag name, in code points (and, for typed names, in UTF-16 code units). */
export const TAG_MAX_LENGTH = 30;
/** Most tags kept in a note's `tags`. */
export const MAX_NOTE_TAGS = 24;
/** Shown when a typed tag name is refused. */
export const TAG_NAME_MESSAGE = "标签由文字、数字、下划线、连字符和斜杠组成，不能是纯数字，最长 30 个字符";

/**
 * Recognises a tag everywhere (stored tags, plain lines, editor, preview). Global and Unicode:
 * use it with matchAll or replace, which do not depend on its lastIndex. Group 1 is the name.
 */
export const TAG_PATTERN = new RegExp(
  `(?<![A-Za-z0-9_/#&])#([\\p{L}\\p{N}_][\\p{L}\\p{N}_\\-/]{0,${TAG_MAX_LENGTH - 1}})#?`,
  "gu",
);

const ALL_DIGITS = /^[0-9]+$/;
const TAG_START_CHAR = /^[\p{L}\p{N}_]$/u;
const TAG_BODY_CHAR = /^[\p{L}\p{N}_\-/]$/u;
const TAG_BODY_RUN = /^[\p{L}\p{N}_\-/]*$/u;
// What may not stand right before a tag's "#": a#b, path/#x, ##x and &#35; are no tags.
const NOT_BEFORE_HASH = /[A-Za-z0-9_/#&]/;
const SPACE = " ";
const IDEOGRAPHIC_SPACE = "\u3000";

/** True when the lowercased name is a tag name rather than a bare number such as #2024. */
function isTagName(lowerName: string): boolean {
  return !ALL_DIGITS.test(lowerName);
}

/** The distinct lowercase tags of a note's content, in order of first appearance, at most 24. */
export function extractTags(content: string): string[] {
  if (typeof content !== "string" || !content.includes("#")) return [];
  const found = new Set<string>();
  let inFence = false;
  for (const line of content.split("\n")) {
    if (isFenceLine(line)) {
      inFence = !inFence;
      continue;
    }
    if (inFence || !line.includes("#")) continue;
    const text = line.includes("`") ? replaceInlineCode(line) : line;
    for (const m of text.matchAll(TAG_PATTERN)) {
      const name = m[1].toLowerCase();
      if (!isTagName(name)) continue;
      found.add(name);
      if (found.size >= MAX_NOTE_TAGS) return [...found];
    }
  }
  return [...found];
}

/**
 * Renames every occurrence of `tag` (lowercase, without "#") to `replacement`, or removes it
 * when `replacement` is null, leaving code alone. Removing drops lines it leaves blank.
 */
export function rewriteTag(content: string, tag: string, replacement: string | null): string {
  if (!content.includes("#")) return content;
  const lowerTag = tag.toLowerCase();
  const out: string[] = [];
  let inFence = false;
  for (const line of content.split("\n")) {
    if (isFenceLine(line)) {
      inFence = !inFence;
      out.push(line);
      continue;
    }
    if (inFence || !line.includes("#")) {
      out.push(line);
      continue;
    }
    const rewritten = rewriteTagInLine(line, lowerTag, replacement);
    const nowBlank = rewritten.trim() === "";
    // A line that held only the removed tag goes away; a line that was blank already stays.
    if (replacement === null && nowBlank && line.trim() !== "") continue;
    out.push(rewritten);
  }
  return out.join("\n");
}

function rewriteTagInLine(line: string, tag: string, replacement: string | null): string {
  const code = line.includes("`") ? inlineCodeRanges(line) : [];
  const inCode = (i: number) => code.some(([s, e]) => i >= s && i < e);
  let out = "";
  let pos = 0;
  for (const m of line.matchAll(TAG_PATTERN)) {
    const start = m.index;
    if (m[1].toLowerCase() !== tag || inCode(start)) continue;
    let end = start + m[0].length;
    out += line.slice(pos, start);
    if (replacement !== null) {
      const closed = m[0].length === m[1].length + 2;
      out += "#" + replacement + (closed ? "#" : "");
    } else {
      // Take one neighbouring space with the tag so that "a #tmp b" becomes "a b", not "a  b".
      const next = line[end];
      if (next === SPACE || next === IDEOGRAPHIC_SPACE) end += 1;
      else if (out.endsWith(SPACE) || out.endsWith(IDEOGRAPHIC_SPACE)) out = out.slice(0, -1);
    }
    pos = end;
  }
  return out + line.slice(pos);
}

/** The half-typed tag that ends at cursor `p` of a line, for completion; null when none. */
export function tagAtCursor(line: string, p: number): { pos: number; prefix: string } | null {
  const end = Math.max(0, Math.min(Math.trunc(p) || 0, line.length));
  let i = end;
  let prefixPoints = 0;
  while (i > 0) {
    const cp = codePointBefore(line, i);
    if (!TAG_BODY_CHAR.test(cp)) break;
    i -= cp.length;
    prefixPoints += 1;
  }
  if (i === 0 || line[i - 1] !== "#") return null;
  const hash = i - 1;
  if (hash > 0 && NOT_BEFORE_HASH.test(line[hash - 1])) return null;
  if (prefixPoints >= TAG_MAX_LENGTH) return null;
  return { pos: hash, prefix: line.slice(i, end) };
}

function codePointBefore(s: string, i: number): string {
  const low = s.charCodeAt(i - 1);
  if (low >= 0xdc00 && low <= 0xdfff && i >= 2) {
    const high = s.charCodeAt(i - 2);
    if (high >= 0xd800 && high <= 0xdbff) return s.slice(i - 2, i);
  }
  return s[i - 1];
}

/** Checks a tag name typed by the user (with or without its "#"). */
export function isValidTagName(typed: string): { ok: boolean; message: string } {
  const name = (typed.startsWith("#") ? typed.slice(1) : typed).toLowerCase();
  const ok =
    name !== "" &&
    name.length <= TAG_MAX_LENGTH &&
    isTagName(name) &&
    TAG_START_CHAR.test(String.fromCodePoint(name.codePointAt(0) ?? 0)) &&
    TAG_BODY_RUN.test(name);
  return { ok, message: ok ? "" : TAG_NAME_MESSAGE };
}
