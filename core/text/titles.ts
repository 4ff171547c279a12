// How a Markdown line becomes short plain display text, and how the display title and the list
// snippet of a note are chosen. Also the file name made from a title.

import type { Note } from "../model/records";
import { TAG_PATTERN } from "./tags";
import { cutUnits } from "./units";

/** Only this much of a note is read for its title and snippet, however long the note is. */
export const TITLE_SCAN_LENGTH = 4000;
/** Longest title taken from the first line of the content. */
export const DERIVED_TITLE_MAX = 200;
/** Default snippet length. */
export const SNIPPET_LENGTH = 160;
/** Longest file name made by `safeFileName`. */
export const FILE_NAME_MAX = 80;
/** Fallback file name. */
export const FILE_NAME_FALLBACK = "笔记";
/** Shown by lists, the palette and the to-do list where the display title is empty. */
export const UNTITLED = "无标题";
/** Shown by note-link completion and the version history where the display title is empty. */
export const UNTITLED_PAREN = "（无标题）";

const FENCE = /^\s*(?:```|~~~)/;
const THEMATIC_BREAK = /^ {0,3}([-*_])(?:\s*\1){2,}\s*$/;
const TABLE_DELIMITER = /^\s*\|?\s*:?-{3,}:?\s*(?:\|\s*:?-{3,}:?\s*)*\|?\s*$/;
const EMPTY_LIST_ITEM = /^\s*(?:[-*+]|\d+[.)])(?:\s*\[[ xX]\])?\s*$/;
const TABLE_ROW = /^\s*\|[\s\S]*\|\s*$/;
const TASK_ITEM = /^\s*[-*+]\s+\[([ xX])\]\s+/;
const HEADING = /^ {0,3}#{1,6}\s+/;
const QUOTE = /^\s*>+ ?/;
const BULLET = /^\s*[-*+]\s+/;
const NUMBER_MARKER = /^\s*\d+[.)]\s+/;
const IMAGE = /!\[([^\]]*)\]\([^)]*\)/g;
const LINK = /\[([^\]]*)\]\([^)]*\)/g;
const EMPHASIS = /\*+|~~|`/g;
const SPACE_RUN = /\s{2,}/g;
const UNSAFE_FILE_CHARS = /[\\/:*?"<>|\u0000-\u001f]/g;
const WHITE_RUN = /\s+/g;

/** Display text of one Markdown line (markers, emphasis and link targets gone); may be empty. */
export function plainLine(line: string, stripTags = true): string {
  if (FENCE.test(line) || THEMATIC_BREAK.test(line) || TABLE_DELIMITER.test(line) || EMPTY_LIST_ITEM.test(line)) {
    return "";
  }
  let s = stripTags && line.includes("#") ? line.replace(TAG_PATTERN, "") : line;
  if (TABLE_ROW.test(s)) {
    s = s
      .split("|")
      .map((cell) => cell.trim())
      .filter((cell) => cell !== "")
      .join(" · ");
  }
  s = s.replace(TASK_ITEM, (_m, state: string) => (state === " " ? "☐ " : "☑ "));
  s = s
    .replace(HEADING, "")
    .replace(QUOTE, "")
    .replace(BULLET, "• ")
    .replace(NUMBER_MARKER, "")
    .replace(IMAGE, "$1")
    .replace(LINK, "$1")
    .replace(EMPHASIS, "");
  return s.trim().replace(SPACE_RUN, " ");
}

/** The display title and list snippet of a note; reads at most the first 4,000 code units. */
export function titleAndSnippet(
  title: string,
  content: string,
  snippetLength = SNIPPET_LENGTH,
  stripTags = true,
): { title: string; snippet: string } {
  const head = cutUnits(content, TITLE_SCAN_LENGTH);
  const typed = title.trim();
  let shownTitle = typed;
  let snippet = "";
  let titleTaken = typed !== "";
  // Lines are turned into plain text one by one, and only as far as the title and snippet need.
  for (let from = 0; from <= head.length;) {
    if (titleTaken && snippet.length >= snippetLength) break;
    let to = head.indexOf("\n", from);
    if (to < 0) to = head.length;
    const plain = plainLine(head.slice(from, to), stripTags);
    from = to + 1;
    if (plain === "") continue;
    if (!titleTaken) {
      shownTitle = cutUnits(plain, DERIVED_TITLE_MAX);
      titleTaken = true;
    } else {
      snippet = snippet === "" ? plain : snippet + " " + plain;
    }
  }
  return { title: shownTitle, snippet: cutUnits(snippet, snippetLength) };
}

/** The display title alone. */
export function displayTitle(title: string, content: string): string {
  return titleAndSnippet(title, content, 0).title;
}

const shownByNote = new WeakMap<Note, { title: string; snippet: string }>();

/** `titleAndSnippet` of a note record with the defaults, computed once per record. */
export function titleAndSnippetOf(note: Note): { title: string; snippet: string } {
  let shown = shownByNote.get(note);
  if (shown === undefined) {
    shown = titleAndSnippet(note.title, note.content);
    shownByNote.set(note, shown);
  }
  return shown;
}

/** A file name (without extension) made from a title: no path or reserved characters, at most 80 units. */
export function safeFileName(text: string, fallback = FILE_NAME_FALLBACK): string {
  const name = cutUnits(text.replace(UNSAFE_FILE_CHARS, "_").replace(WHITE_RUN, " ").trim(), FILE_NAME_MAX);
  return name === "" ? fallback : name;
}
