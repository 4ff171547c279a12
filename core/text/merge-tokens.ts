// The tokeniser of the three-way merge: line breaks, word runs, white-space runs, and single
// code points for everything else (each Chinese character, punctuation mark or emoji).

// White space here is the trimmed-away set: tab, vertical tab, form feed, space, no-break space,
// U+1680, U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000 and U+FEFF; carriage return and
// line feed are line breaks instead. The sync server's merge tokenises with the same classes.
const MERGE_TOKEN =
  /\r\n|\n|[A-Za-z0-9_\u00C0-\u024F\u0370-\u03FF\u0400-\u04FF]+|[\t\v\f \u00A0\u1680\u2000-\u200A\u2028\u2029\u202F\u205F\u3000\uFEFF]+|[\s\S]/gu;
const BLANK = /^[\s]*$/;
const SENTENCE_ENDS = new Set(["。", "！", "？", "；", "!", "?", ";", "…", "．", "."]);

/**
 * Splits a text into merge tokens; joining them gives the text back exactly. With a limit, gives
 * null as soon as the text has more tokens than that, without tokenising the rest.
 */
export function mergeTokens(text: string): string[];
export function mergeTokens(text: string, limit: number): string[] | null;
export function mergeTokens(text: string, limit = Infinity): string[] | null {
  // Every token is at least one code unit long, so a short text cannot pass the limit.
  if (text.length <= limit) return text.match(MERGE_TOKEN) ?? [];
  const tokens: string[] = [];
  const re = new RegExp(MERGE_TOKEN.source, MERGE_TOKEN.flags);
  for (let m = re.exec(text); m !== null; m = re.exec(text)) {
    if (tokens.length === limit) return null;
    tokens.push(m[0]);
  }
  return tokens;
}

/** True for white-space runs and line breaks: tokens that do not keep two edits apart. */
export function isBlankToken(token: string): boolean {
  return BLANK.test(token);
}

/** True for line breaks and sentence ends: one of them keeps two edits apart. */
export function isBoundaryToken(token: string): boolean {
  return token.includes("\n") || SENTENCE_ENDS.has(token);
}
