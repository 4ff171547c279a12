// The character count behind every note's `chars`, the writing log and the daily goal.

import { noteLinkTargetEnd } from "./links";

const OPEN_PAREN = 0x28;

/** White space that is never counted: space, tab to carriage return, no-break, ideographic, separators, BOM. */
function isUncountedSpace(c: number): boolean {
  return (
    c === 0x20 || (c >= 0x09 && c <= 0x0d) || c === 0xa0 || c === 0x3000 || c === 0x2028 || c === 0x2029 || c === 0xfeff
  );
}

/**
 * Characters of a note for counts and goals: UTF-16 code units except white space, with note-link
 * targets left out (a link counts as its label and brackets). One pass, no allocation.
 */
export function countChars(content: string): number {
  if (typeof content !== "string") return 0;
  let n = 0;
  const len = content.length;
  for (let i = 0; i < len;) {
    const c = content.charCodeAt(i);
    if (c === OPEN_PAREN) {
      const end = noteLinkTargetEnd(content, i);
      if (end !== null) {
        i = end;
        continue;
      }
    }
    if (!isUncountedSpace(c)) n++;
    i++;
  }
  return n;
}
