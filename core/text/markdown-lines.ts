// Line-level Markdown facts shared by the tag, task and title rules: fenced blocks and inline code.

/** A fence line (three backquotes or tildes after leading white space) toggles a fenced block. */
const FENCE_LINE = /^\s*(?:```|~~~)/;
/** An inline code span: a backquote, anything but backquotes and line breaks, a backquote. */
const INLINE_CODE = /`[^`\n]*`/g;

/** True when the line opens or closes a fenced code block (kind and length are not matched). */
export function isFenceLine(line: string): boolean {
  return FENCE_LINE.test(line);
}

/** The line with every inline code span replaced by one space, so code is never read as text. */
export function replaceInlineCode(line: string): string {
  return line.replace(INLINE_CODE, " ");
}

/** The [start, end) ranges of the inline code spans of a line. */
export function inlineCodeRanges(line: string): Array<[number, number]> {
  const ranges: Array<[number, number]> = [];
  for (const m of line.matchAll(INLINE_CODE)) ranges.push([m.index, m.index + m[0].length]);
  return ranges;
}
