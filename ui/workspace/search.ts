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

/** The hits for a query over some notes, best first; at most `limit`. */
export function searchNotes(
  notes: Iterable<Note>,
  query: string,
  limit = Infinity,
): { hits: SearchHit[]; query: ParsedQuery } {
  const parsed = parseQuery(query);
  if (parsed.terms.length === 0 && parsed.tags.length === 0) return { hits: [], query: parsed };
  // Lower-cased once: plain substring search, case-insensitive, with nothing special in a term.
  const needles = parsed.terms.map((t) => t.toLowerCase());
  const hits: SearchHit[] = [];
  for (const note of notes) {
    if (parsed.tags.some((t) => !note.tags.includes(t))) continue;
    let score = parsed.tags.length > 0 ? SCORE_TAGGED : 0;
    const text = note.content.includes(LINK_MARK) ? stripNoteLinks(note.content) : note.content;
    let lowerText: string | null = null;
    const lowerTitle = note.title === "" ? "" : note.title.toLowerCase();
    let first = -1;
    let matched = true;
    for (const needle of needles) {
      if (lowerTitle !== "" && lowerTitle.includes(needle)) {
        score += SCORE_TITLE;
        continue;
      }
      lowerText ??= text.toLowerCase();
      const at = lowerText.indexOf(needle);
      if (at < 0) {
        matched = false;
        break;
      }
      score += SCORE_TEXT;
      if (first < 0 || at < first) first = at;
    }
    if (!matched) continue;
    hits.push({ note, snippet: first >= 0 ? searchSnippet(text, first) : null, score });
  }
  hits.sort((a, b) => b.score - a.score || b.note.updatedAt - a.note.updatedAt);
  return { hits: hits.length > limit ? hits.slice(0, limit) : hits, query: parsed };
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
