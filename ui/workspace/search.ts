// Note search, shared by the list filter and the command palette: words and "#tag" filters,
// matched as plain case-insensitive substrings; title matches rank first.

import { stripNoteLinks, type Note } from "../../core/index";

export interface ParsedQuery {
  /** Words, case kept. */
  readonly terms: readonly string[];
  /** Lower-case tags without "#". */
  readonly tags: readonly string[];
}

export interface SearchHit {
  readonly note: Note;
  /** Excerpt around the first text match, or null for title-only matches. */
  readonly snippet: string | null;
  readonly score: number;
}

export interface Segment {
  readonly text: string;
  readonly hit: boolean;
}

export const SCORE_TAGGED = 60;
export const SCORE_TITLE = 100;
export const SCORE_TEXT = 10;
const SNIPPET_BEFORE = 24;
const SNIPPET_AFTER = 90;
const LINK_MARK = "tb://note/";

export function parseQuery(text: string): ParsedQuery {
  const terms: string[] = [];
  const tags: string[] = [];
  for (const token of text.trim().split(/\s+/)) {
    if (token === "") continue;
    if (token.startsWith("#") && token.length > 1) tags.push(token.slice(1).toLowerCase());
    else terms.push(token);
  }
  return { terms, tags };
}

function escapePattern(s: string): string {
  return s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

/** A hit before its excerpt is cut: where in which text the first content match lies. */
export interface FoundNote {
  readonly note: Note;
  readonly score: number;
  /** The searchable text, and the earliest content match in it (-1 for title-only hits). */
  readonly text: string;
  readonly at: number;
}

// Note records never change, so the link-free text of a note is worked out once per record
// (for a note without links it is the content itself, kept by reference).
const searchable = new WeakMap<Note, string>();

/** The content with note links reduced to their labels, so link targets never match. */
export function searchableText(note: Note): string {
  let text = searchable.get(note);
  if (text === undefined) {
    text = note.content.includes(LINK_MARK) ? stripNoteLinks(note.content) : note.content;
    searchable.set(note, text);
  }
  return text;
}

/**
 * Works out the searchable texts of some notes a slice at a time while the page is idle, so the
 * first filter keystroke does not pay for all of them at once. Returns a function that stops it.
 */
export function warmSearch(notes: readonly Note[], sliceSize = 400): () => void {
  let i = 0;
  let stopped = false;
  const idle: (cb: () => void) => void =
    typeof requestIdleCallback === "function" ? (cb) => void requestIdleCallback(cb) : (cb) => void setTimeout(cb, 0);
  const step = () => {
    if (stopped) return;
    const end = Math.min(notes.length, i + sliceSize);
    for (; i < end; i++) searchableText(notes[i]);
    if (i < notes.length) idle(step);
  };
  idle(step);
  return () => {
    stopped = true;
  };
}

// A term whose letters have no case (Chinese, digits, punctuation) is a plain substring: indexOf
// finds it twice as fast as a case-insensitive pattern, with the same result, since no character
// folds onto a caseless one.
function patternFor(term: string): RegExp | null {
  return term.toLowerCase() === term && term.toUpperCase() === term ? null : new RegExp(escapePattern(term), "gi");
}

/** Where a term first occurs in a text from position `from`, case-insensitively, or -1. */
function matchFrom(term: string, pattern: RegExp | null, text: string, from: number): number {
  if (pattern === null) return text.indexOf(term, from);
  pattern.lastIndex = from;
  // Without the u flag each pattern character matches one code unit: a match is term.length long.
  return pattern.test(text) ? pattern.lastIndex - term.length : -1;
}

/**
 * What a scan found: the matched notes in the order scanned, their hits, and where each term was
 * first found in each of them (`at[j][i]` for term j and matched note i, -1 for the title), so
 * that a narrower query can start reading there.
 */
interface Scanned {
  readonly matched: Note[];
  readonly hits: FoundNote[];
  readonly at: Int32Array[];
}

/** For each term, the positions of an earlier term inside it and that term's offset in it; null for a new term. */
type Resume = readonly ({ readonly at: Int32Array; readonly shift: number } | null)[];

/** The notes matching a query, in the order given (`resume`: `notes` are an earlier scan's matched notes). */
function scan(notes: readonly Note[], parsed: ParsedQuery, resume: Resume | null): Scanned {
  const { terms, tags } = parsed;
  const patterns = terms.map(patternFor);
  const at = terms.map(() => new Int32Array(notes.length));
  const tagged = tags.length > 0;
  const matched: Note[] = [];
  const hits: FoundNote[] = [];
  for (let i = 0; i < notes.length; i++) {
    const note = notes[i];
    if (tagged && !hasTags(note, tags)) continue;
    let score = tagged ? SCORE_TAGGED : 0;
    let text: string | null = null;
    let first = -1;
    let ok = true;
    const n = hits.length;
    for (let j = 0; j < terms.length; j++) {
      const term = terms[j];
      const pattern = patterns[j];
      const prior = resume?.[j];
      // A match of a term holds a match of each word inside it: when the earlier word was not in
      // the title this one is not either, and its first text match cannot lie before that word's.
      const before = prior ? prior.at[i] : -1;
      if (before < 0 && note.title !== "" && matchFrom(term, pattern, note.title, 0) >= 0) {
        score += SCORE_TITLE;
        at[j][n] = -1;
        continue;
      }
      text ??= searchableText(note);
      const found = matchFrom(term, pattern, text, before < 0 ? 0 : Math.max(0, before - (prior?.shift ?? 0)));
      if (found < 0) {
        ok = false;
        break;
      }
      at[j][n] = found;
      score += SCORE_TEXT;
      if (first < 0 || found < first) first = found;
    }
    if (!ok) continue;
    matched.push(note);
    hits.push({ note, score, text: text ?? "", at: first });
  }
  return { matched, hits, at };
}

/** The hits for a query, best first, with match positions instead of excerpts; lists cut excerpts only for what they draw. */
export function findNotes(
  notes: Iterable<Note>,
  query: string,
  limit = Infinity,
): { hits: FoundNote[]; query: ParsedQuery } {
  const parsed = parseQuery(query);
  if (parsed.terms.length === 0 && parsed.tags.length === 0) return { hits: [], query: parsed };
  const ordered = orderHits(scan(Array.isArray(notes) ? notes : [...notes], parsed, null).hits);
  return { hits: ordered.length > limit ? ordered.slice(0, limit) : ordered, query: parsed };
}

/**
 * True when every note matching `after` also matches `before`: each earlier word lies inside one
 * of the new words (matching is per character, so a match of the longer word holds one of the
 * shorter) and every earlier tag is still asked for. Typing on in the filter box is this case.
 */
export function narrows(before: ParsedQuery, after: ParsedQuery): boolean {
  if (before.terms.length === 0 && before.tags.length === 0) return false;
  return (
    before.terms.every((t) => after.terms.some((u) => u.includes(t))) &&
    before.tags.every((g) => after.tags.includes(g))
  );
}

/**
 * `findNotes` for a filter box: a query that narrows the previous one over the same notes is
 * looked for only among the previous hits, each word from where the earlier word inside it was
 * found, so each further keystroke reads less text.
 */
export function narrowingFinder(): (
  notes: readonly Note[],
  query: string,
) => { hits: FoundNote[]; query: ParsedQuery } {
  let last: { notes: readonly Note[]; query: ParsedQuery; scanned: Scanned } | null = null;
  return (notes, query) => {
    const parsed = parseQuery(query);
    if (parsed.terms.length === 0 && parsed.tags.length === 0) return { hits: [], query: parsed };
    const prev = last;
    let scanned: Scanned;
    if (prev && prev.notes === notes && narrows(prev.query, parsed)) {
      // The earlier matched notes keep the notes' own order, which the hit order falls back on.
      const resume = parsed.terms.map((u) => {
        let best = -1;
        prev.query.terms.forEach((t, j) => {
          if (u.includes(t) && (best < 0 || t.length > prev.query.terms[best].length)) best = j;
        });
        return best < 0 ? null : { at: prev.scanned.at[best], shift: u.indexOf(prev.query.terms[best]) };
      });
      scanned = scan(prev.scanned.matched, parsed, resume);
    } else {
      scanned = scan(notes, parsed, null);
    }
    last = { notes, query: parsed, scanned };
    return { hits: orderHits(scanned.hits), query: parsed };
  };
}

/** Whether notes are in `updatedAt` order, newest first. */
function newestFirst(notes: readonly Note[]): boolean {
  for (let i = 1; i < notes.length; i++) if (notes[i - 1].updatedAt < notes[i].updatedAt) return false;
  return true;
}

/** Words up to this count are told apart in a title mask. */
const MASK_TERMS = 30;
/** The count of a note whose tags rule it out. */
const OUT = 0xff;

/**
 * The best `limit` hits of `findNotes`, reading note texts only until they are found: a word in
 * the title outweighs any number of words in the text, so notes are taken by how many words
 * their titles hold, most first, and in the given order (newest first) within that; only the
 * words missing from a title are looked for in its text.
 */
function bestHits(notes: readonly Note[], parsed: ParsedQuery, limit: number): FoundNote[] {
  const { terms, tags } = parsed;
  const patterns = terms.map(patternFor);
  const base = tags.length > 0 ? SCORE_TAGGED : 0;
  // For each note, which words its title holds (a bit each) and how many; OUT when its tags miss.
  const masks = new Uint32Array(notes.length);
  const counts = new Uint8Array(notes.length);
  for (let i = 0; i < notes.length; i++) {
    const note = notes[i];
    if (base > 0 && !hasTags(note, tags)) {
      counts[i] = OUT;
      continue;
    }
    if (note.title === "") continue;
    for (let j = 0; j < terms.length; j++)
      if (matchFrom(terms[j], patterns[j], note.title, 0) >= 0) {
        masks[i] |= 1 << j;
        counts[i]++;
      }
  }
  const hits: FoundNote[] = [];
  for (let count = terms.length; count >= 0 && hits.length < limit; count--) {
    const score = base + count * SCORE_TITLE + (terms.length - count) * SCORE_TEXT;
    for (let i = 0; i < notes.length && hits.length < limit; i++) {
      if (counts[i] !== count) continue;
      const note = notes[i];
      const text = count === terms.length ? "" : searchableText(note);
      let first = -1;
      let ok = true;
      for (let j = 0; j < terms.length && ok; j++) {
        if (masks[i] & (1 << j)) continue;
        const found = matchFrom(terms[j], patterns[j], text, 0);
        ok = found >= 0;
        if (ok && (first < 0 || found < first)) first = found;
      }
      if (ok) hits.push({ note, score, text, at: first });
    }
  }
  return hits;
}

/**
 * `findNotes` with a limit for a field that shows only the best hits, such as the palette's:
 * over notes newest first it reads texts only until `limit` hits are found, and a query that
 * narrows one which found fewer than `limit` looks only among those. Other notes arrays, and
 * queries of very many words, are searched by `findNotes`.
 */
export function bestHitsFinder(
  limit: number,
): (notes: readonly Note[], query: string) => { hits: FoundNote[]; query: ParsedQuery } {
  let ordered: { notes: readonly Note[]; newest: boolean } | null = null;
  // The last query's hits in the notes' own order, kept only when they are all of its matches.
  let last: { notes: readonly Note[]; query: ParsedQuery; matched: readonly Note[] | null } | null = null;
  return (notes, query) => {
    const parsed = parseQuery(query);
    if (parsed.terms.length === 0 && parsed.tags.length === 0) return { hits: [], query: parsed };
    if (ordered?.notes !== notes) ordered = { notes, newest: newestFirst(notes) };
    if (!ordered.newest || parsed.terms.length > MASK_TERMS) return findNotes(notes, query, limit);
    // Every note matching a narrower query matches the wider one: all of them are among its hits
    // when it found fewer than the limit.
    const prev = last;
    const pool = prev?.matched && prev.notes === notes && narrows(prev.query, parsed) ? prev.matched : notes;
    const hits = bestHits(pool, parsed, limit);
    let matched: Note[] | null = null;
    if (hits.length < limit) {
      const found = new Set(hits.map((h) => h.note));
      matched = pool.filter((n) => found.has(n));
    }
    last = { notes, query: parsed, matched };
    return { hits, query: parsed };
  };
}

const newerFirst = (a: FoundNote, b: FoundNote) => b.note.updatedAt - a.note.updatedAt;

/**
 * Highest score first, then newest first. Scores take few values, so hits are bucketed by score;
 * a bucket already in time order (the list passes its notes newest first) needs no sorting.
 */
function orderHits(hits: FoundNote[]): FoundNote[] {
  const buckets = new Map<number, FoundNote[]>();
  for (const h of hits) {
    const b = buckets.get(h.score);
    if (b) b.push(h);
    else buckets.set(h.score, [h]);
  }
  const out: FoundNote[] = [];
  for (const score of [...buckets.keys()].sort((a, b) => b - a)) {
    const b = buckets.get(score) ?? [];
    let inOrder = true;
    for (let i = 1; i < b.length && inOrder; i++) inOrder = b[i - 1].note.updatedAt >= b[i].note.updatedAt;
    if (!inOrder) b.sort(newerFirst);
    for (const h of b) out.push(h);
  }
  return out;
}

function hasTags(note: Note, tags: readonly string[]): boolean {
  for (const t of tags) if (!note.tags.includes(t)) return false;
  return true;
}

/** The excerpt of a found note, or null for a title-only hit. */
export function hitSnippet(hit: FoundNote): string | null {
  return hit.at >= 0 ? searchSnippet(hit.text, hit.at) : null;
}

/** The hits for a query over some notes, best first; at most `limit`. */
export function searchNotes(
  notes: Iterable<Note>,
  query: string,
  limit = Infinity,
): { hits: SearchHit[]; query: ParsedQuery } {
  const found = findNotes(notes, query, limit);
  return {
    hits: found.hits.map((h) => ({ note: h.note, snippet: hitSnippet(h), score: h.score })),
    query: found.query,
  };
}

/** A short excerpt around a position, white space folded, "…" where cut. */
export function searchSnippet(text: string, position: number): string {
  const start = Math.max(0, position - SNIPPET_BEFORE);
  const end = Math.min(text.length, position + SNIPPET_AFTER);
  const body = text.slice(start, end).replace(/\s+/g, " ").trim();
  return `${start > 0 ? "…" : ""}${body}${end < text.length ? "…" : ""}`;
}

/** Splits a text into plain and matched pieces for highlighting. */
export function highlightSegments(text: string, needles: readonly string[]): Segment[] {
  const usable = needles.filter((n) => n !== "");
  if (usable.length === 0 || text === "") return [{ text, hit: false }];
  const pattern = new RegExp(usable.map(escapePattern).join("|"), "gi");
  const out: Segment[] = [];
  let last = 0;
  for (const m of text.matchAll(pattern)) {
    if (m[0] === "") continue;
    const at = m.index ?? 0;
    if (at > last) out.push({ text: text.slice(last, at), hit: false });
    out.push({ text: m[0], hit: true });
    last = at + m[0].length;
  }
  if (last < text.length) out.push({ text: text.slice(last), hit: false });
  return out;
}

/** The words to highlight for a parsed query: its terms and each tag with its "#". */
export function searchNeedles(q: ParsedQuery): string[] {
  return [...q.terms, ...q.tags.map((t) => `#${t}`)];
}
