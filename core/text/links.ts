// Note links: ordinary Markdown links whose target is "tb://note/" and a note id, so the text
// stays portable while the interface can follow, complete and count them.

/** The in-app address prefix of a note. */
export const NOTE_LINK_PREFIX = "tb://note/";
/** Longest label written by `noteLinkMarkdown`, in UTF-16 code units. */
export const NOTE_LINK_LABEL_MAX = 60;
/** Label used when a note has no display title. */
export const NOTE_LINK_FALLBACK_LABEL = "笔记";
/** Longest note id read from a link. */
export const NOTE_LINK_ID_MAX = 64;
/** Shortest note id accepted by `parseNoteLink`. */
export const NOTE_LINK_ID_MIN = 8;

import { cutUnits } from "./units";

const LINK_ID_PATTERN = new RegExp(`^tb://note/([A-Za-z0-9-]{${NOTE_LINK_ID_MIN},${NOTE_LINK_ID_MAX}})$`);
const NOTE_LINK = /\[([^\]\n]*)\]\(tb:\/\/note\/[A-Za-z0-9-]+\)/g;
const LINK_TARGET_ID = /\]\(tb:\/\/note\/([A-Za-z0-9-]+)\)/g;
const OPEN_PAREN = 0x28;
const CLOSE_PAREN = 0x29;

/** The address of a note, for links. */
export function noteLinkUrl(id: string): string {
  return NOTE_LINK_PREFIX + id;
}

/** Markdown for a link to a note; brackets in the label become full-width so they cannot break it. */
export function noteLinkMarkdown(label: string, id: string): string {
  const clean = label.replace(/\[/g, "［").replace(/\]/g, "］").replace(/\n/g, " ").trim();
  const cut = cutUnits(clean, NOTE_LINK_LABEL_MAX);
  return "[" + (cut === "" ? NOTE_LINK_FALLBACK_LABEL : cut) + "](" + noteLinkUrl(id) + ")";
}

/** The note id of an in-app address, or null when it is no note link. */
export function parseNoteLink(address: string): string | null {
  const m = LINK_ID_PATTERN.exec(address);
  return m ? m[1] : null;
}

function isIdCode(c: number): boolean {
  return (c >= 0x30 && c <= 0x39) || (c >= 0x41 && c <= 0x5a) || (c >= 0x61 && c <= 0x7a) || c === 0x2d;
}

/**
 * The position just after a note-link target "(tb://note/id)" that starts at `i`, or null.
 * Allocation-free, because the character count calls it on every note save.
 */
export function noteLinkTargetEnd(text: string, i: number): number | null {
  if (text.charCodeAt(i) !== OPEN_PAREN || !text.startsWith(NOTE_LINK_PREFIX, i + 1)) return null;
  const idStart = i + 1 + NOTE_LINK_PREFIX.length;
  let j = idStart;
  while (j < text.length && j - idStart < NOTE_LINK_ID_MAX && isIdCode(text.charCodeAt(j))) j++;
  if (j === idStart || text.charCodeAt(j) !== CLOSE_PAREN) return null;
  return j + 1;
}

/** The text with every note link replaced by its label, so that searches never match ids. */
export function stripNoteLinks(text: string): string {
  return text.includes(NOTE_LINK_PREFIX) ? text.replace(NOTE_LINK, "$1") : text;
}

/** The distinct ids of the notes a text links to, in order of first appearance. */
export function linkedNoteIds(text: string): string[] {
  if (!text.includes(NOTE_LINK_PREFIX)) return [];
  const ids = new Set<string>();
  for (const m of text.matchAll(LINK_TARGET_ID)) ids.add(m[1]);
  return [...ids];
}
