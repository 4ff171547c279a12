// Three-way merge of the text being edited (local) with the text that arrived in the store
// (incoming), both descended from the last saved text (base). Edits far apart both survive;
// edits that touch or sit close together are a conflict that one side wins. Each side's diff
// matches whole lines first and compares words only inside the lines that changed: a word diff
// over the whole text can pair a line's words with words of another line, and the two sides'
// hunks then rebuild the same line twice.

import { diffSequences, diffWithin, type Hunk, type WorkBudget } from "./diff";
import { isBlankToken, isBoundaryToken, mergeTokens } from "./merge-tokens";

/** Work budget shared by the two diffs of one merge. */
export const MERGE_BUDGET = 60_000_000;
/** Longest text, in merge tokens, that the merge attempts. */
export const MERGE_MAX_TOKENS = 400_000;

/** The merged text, and whether some place was changed on both sides in different ways. */
export interface MergeResult {
  readonly text: string;
  readonly conflicted: boolean;
}

const LOCAL = 0;
const INCOMING = 1;
type Side = typeof LOCAL | typeof INCOMING;

interface SideHunk extends Hunk {
  readonly side: Side;
}

/**
 * Folds `incoming` into `local`, both descended from `base`. Where both sides changed the same
 * place, `localWins` picks the winner (and the order of two inserted paragraphs). Null when the
 * texts are too long or too different to merge in reasonable time.
 */
export function mergeText(base: string, local: string, incoming: string, localWins: boolean): MergeResult | null {
  if (local === incoming) return { text: local, conflicted: false };
  if (base === local) return { text: incoming, conflicted: false };
  if (base === incoming) return { text: local, conflicted: false };

  const texts: string[][] = [];
  for (const text of [base, local, incoming]) {
    const tokens = mergeTokens(text, MERGE_MAX_TOKENS);
    if (tokens === null) return null;
    texts.push(tokens);
  }
  const ids = new Map<string, number>();
  const lineBreakIds = new Set<number>();
  const [b, l, i] = texts.map((tokens) => {
    const out = new Int32Array(tokens.length);
    for (let j = 0; j < tokens.length; j++) {
      let id = ids.get(tokens[j]);
      if (id === undefined) {
        id = ids.size;
        ids.set(tokens[j], id);
        if (tokens[j].includes("\n")) lineBreakIds.add(id);
      }
      out[j] = id;
    }
    return out;
  });

  const budget: WorkBudget = { remaining: MERGE_BUDGET };
  const isBreak = (id: number) => lineBreakIds.has(id);
  const lineIds = new Map<string, number>();
  const sources = [base, local, incoming];
  const [baseLines, localLines, incomingLines] = [b, l, i].map((seq, j) =>
    splitLines(sources[j], texts[j], seq, isBreak, lineIds),
  );
  const localHunks = lineFirstDiff(baseLines, localLines, budget, isBreak);
  if (localHunks === null) return null;
  const incomingHunks = lineFirstDiff(baseLines, incomingLines, budget, isBreak);
  if (incomingHunks === null) return null;

  const [baseTokens, localTokens, incomingTokens] = texts;
  const farApart = farApartTest(baseTokens);
  const out: string[] = [];
  let conflicted = false;
  let copied = 0;
  for (const group of groupHunks(localHunks, incomingHunks, farApart)) {
    pushRange(out, baseTokens, copied, group.start);
    const localText = sideText(group.hunks, LOCAL, localTokens, group.start, group.end);
    const incomingText = sideText(group.hunks, INCOMING, incomingTokens, group.start, group.end);
    if (localText === null || incomingText === null || sameTokens(localText, incomingText)) {
      pushAll(out, localText ?? incomingText ?? []);
    } else if (bothInsertParagraphs(group.hunks, localText, incomingText)) {
      const [first, second] = localWins ? [incomingText, localText] : [localText, incomingText];
      pushAll(out, first);
      if (!isLineBreak(first[first.length - 1]) && !isLineBreak(second[0])) {
        out.push(first.includes("\r\n") || second.includes("\r\n") ? "\r\n" : "\n");
      }
      pushAll(out, second);
    } else {
      conflicted = true;
      pushAll(out, localWins ? localText : incomingText);
    }
    copied = group.end;
  }
  pushRange(out, baseTokens, copied, baseTokens.length);
  return { text: out.join(""), conflicted };
}

/** A text's token ids and its lines: line k's content (without its break) is tokens [starts[k], ends[k]). */
interface Lines {
  readonly tokens: Int32Array;
  readonly starts: Int32Array;
  readonly ends: Int32Array;
  /** Equal contents, equal ids, across the three texts. */
  readonly ids: Int32Array;
}

/** Splits at line breaks; a text of n breaks has n + 1 lines, the last one perhaps empty. */
function splitLines(
  text: string,
  words: readonly string[],
  tokens: Int32Array,
  isBreak: (id: number) => boolean,
  lineIds: Map<string, number>,
): Lines {
  let count = 1;
  for (const t of tokens) if (isBreak(t)) count++;
  const starts = new Int32Array(count);
  const ends = new Int32Array(count);
  const ids = new Int32Array(count);
  let k = 0;
  let lineAt = 0; // code unit where line k starts
  let at = 0; // code unit where token j starts
  const close = (end: number) => {
    ends[k] = end;
    const content = text.slice(lineAt, at);
    let id = lineIds.get(content);
    if (id === undefined) lineIds.set(content, (id = lineIds.size));
    ids[k] = id;
  };
  for (let j = 0; j < tokens.length; j++) {
    if (isBreak(tokens[j])) {
      close(j);
      starts[++k] = j + 1;
      lineAt = at + words[j].length;
    }
    at += words[j].length;
  }
  close(tokens.length);
  return { tokens, starts, ends, ids };
}

/**
 * The token hunks that turn base into side. Lines of equal content are matched first; the
 * tokens between two matched lines' contents (the line breaks, and any lines that changed) are
 * then diffed word by word, each stretch on its own. When nearly every line changed, too many
 * line edits to match, the words of the whole texts are compared instead.
 */
function lineFirstDiff(base: Lines, side: Lines, budget: WorkBudget, isBreak: (id: number) => boolean): Hunk[] | null {
  const lineHunks = diffSequences(base.ids, side.ids, budget);
  if (lineHunks === null) return diffSequences(base.tokens, side.tokens, budget, isBreak);
  const out: Hunk[] = [];
  let aFrom = 0;
  let bFrom = 0;
  const stretch = (aEnd: number, bEnd: number) => {
    const hunks = diffWithin(base.tokens, side.tokens, { aStart: aFrom, aEnd, bStart: bFrom, bEnd }, budget, isBreak);
    if (hunks === null) return false;
    pushAll(out, hunks);
    return true;
  };
  let x = 0;
  let y = 0;
  for (let h = 0; h <= lineHunks.length; h++) {
    const matchedTo = h < lineHunks.length ? lineHunks[h].aStart : base.ids.length;
    for (; x < matchedTo; x++, y++) {
      if (!stretch(base.starts[x], side.starts[y])) return null;
      aFrom = base.ends[x];
      bFrom = side.ends[y];
    }
    if (h < lineHunks.length) {
      x = lineHunks[h].aEnd;
      y = lineHunks[h].bEnd;
    }
  }
  return stretch(base.tokens.length, side.tokens.length) ? out : null;
}

interface Group {
  start: number;
  end: number;
  hunks: SideHunk[];
}

/** Groups the hunks of both sides that overlap, touch, or sit too close to merge apart. */
function groupHunks(localHunks: Hunk[], incomingHunks: Hunk[], farApart: (x: number, y: number) => boolean): Group[] {
  const all: SideHunk[] = [
    ...localHunks.map((h) => ({ ...h, side: LOCAL as Side })),
    ...incomingHunks.map((h) => ({ ...h, side: INCOMING as Side })),
  ];
  // Stable sort on (aStart, aEnd); local hunks were listed first, so full ties keep local first.
  all.sort((x, y) => x.aStart - y.aStart || x.aEnd - y.aEnd);
  const groups: Group[] = [];
  let current: Group | null = null;
  let endSide: Side = LOCAL;
  for (const h of all) {
    const joins =
      current !== null && (h.aStart <= current.end || (h.side !== endSide && !farApart(current.end, h.aStart)));
    if (current !== null && joins) {
      current.hunks.push(h);
      if (h.aEnd >= current.end) {
        current.end = h.aEnd;
        endSide = h.side;
      }
    } else {
      current = { start: h.aStart, end: h.aEnd, hunks: [h] };
      endSide = h.side;
      groups.push(current);
    }
  }
  return groups;
}

/**
 * Whether base positions x ≤ y are far apart: the base tokens between them hold two tokens that
 * are not blank, or one sentence end or line break. Prefix counts make each test constant time.
 */
function farApartTest(base: readonly string[]): (x: number, y: number) => boolean {
  const nonBlank = new Int32Array(base.length + 1);
  const boundary = new Int32Array(base.length + 1);
  for (let j = 0; j < base.length; j++) {
    nonBlank[j + 1] = nonBlank[j] + (isBlankToken(base[j]) ? 0 : 1);
    boundary[j + 1] = boundary[j] + (isBoundaryToken(base[j]) ? 1 : 0);
  }
  return (x, y) => nonBlank[y] - nonBlank[x] >= 2 || boundary[y] - boundary[x] >= 1;
}

/** One side's text for the base range [start, end) of a group, or null when it has no hunks there. */
function sideText(
  hunks: SideHunk[],
  side: Side,
  tokens: readonly string[],
  start: number,
  end: number,
): string[] | null {
  const own = hunks.filter((h) => h.side === side);
  if (own.length === 0) return null;
  const first = own[0];
  const last = own[own.length - 1];
  return tokens.slice(first.bStart - (first.aStart - start), last.bEnd + (end - last.aEnd));
}

/** Both sides inserted, at one base position, text holding a line break: keep both, one after the other. */
function bothInsertParagraphs(hunks: SideHunk[], localText: string[], incomingText: string[]): boolean {
  if (hunks.length !== 2) return false;
  const [x, y] = hunks;
  const pureInsertAt = (h: SideHunk) => h.aStart === h.aEnd;
  return (
    x.side !== y.side &&
    pureInsertAt(x) &&
    pureInsertAt(y) &&
    x.aStart === y.aStart &&
    localText.some(isLineBreak) &&
    incomingText.some(isLineBreak)
  );
}

function isLineBreak(token: string | undefined): boolean {
  return token === "\n" || token === "\r\n";
}

function sameTokens(x: readonly string[], y: readonly string[]): boolean {
  return x.length === y.length && x.every((t, j) => t === y[j]);
}

// A loop rather than push(...tokens): a long insertion would overflow the argument limit.
function pushAll<T>(out: T[], tokens: readonly T[]): void {
  for (const t of tokens) out.push(t);
}

function pushRange(out: string[], tokens: readonly string[], from: number, to: number): void {
  for (let j = from; j < to; j++) out.push(tokens[j]);
}
