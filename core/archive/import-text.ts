// One imported text file as a note: front matter read back, a level-1 heading taken for the title,
// lines that only show an image of the archive turned into attached images, the body tidied.

import { parseFrontMatter, type ParsedFrontMatter } from "./front-matter";
import { baseName } from "./import-entries";

/** What the text of one file gives: its front matter, the title found (or null), the body, the images it shows. */
export interface ImportedText<I> {
  readonly meta: ParsedFrontMatter;
  readonly title: string | null;
  readonly body: string;
  readonly images: readonly I[];
}

/** A level-1 heading at the very start, after any white space; "##" does not count. */
const TITLE_HEADING = /^\s*#[ \t]+([^\r\n]*)(?:\r?\n|$)/;
const HEADING_TAIL = /[ \t#]+$/;
/** A line holding one Markdown image and nothing else. */
const IMAGE_LINE = /^[ \t]*!\[[^\]]*\]\(([^)\s]+)\)[ \t]*\r?$/;
const SCHEME = /^[A-Za-z]+:/;
const TRAILING_BREAKS = /\n{3,}$/;

function percentDecoded(target: string): string {
  try {
    return decodeURIComponent(target);
  } catch {
    return target;
  }
}

/** The heading title of `body` and the body without it, or null when it does not begin with one. */
function headingTitle(body: string): { title: string; rest: string } | null {
  const m = TITLE_HEADING.exec(body);
  if (!m) return null;
  const title = m[1].replace(HEADING_TAIL, "");
  if (title === "") return null;
  const rest = body.slice(m[0].length);
  return { title, rest: rest.replace(/^\r?\n/, "") };
}

/** The body with the lines that show a found image emptied, and those images in order. */
function takeImageLines<I>(body: string, findImage: (name: string) => I | undefined): { body: string; images: I[] } {
  const images: I[] = [];
  const lines = body.split("\n").map((line) => {
    const m = IMAGE_LINE.exec(line);
    if (!m || SCHEME.test(m[1])) return line;
    const image = findImage(baseName(percentDecoded(m[1])));
    if (image === undefined) return line;
    images.push(image);
    return "";
  });
  return { body: lines.join("\n"), images };
}

/** LF line breaks, no trailing white space, one final line break unless blank. */
export function tidyBody(body: string): string {
  const trimmed = body.replace(/\r\n/g, "\n").replace(TRAILING_BREAKS, "\n\n").trimEnd();
  return trimmed === "" ? "" : trimmed + "\n";
}

/** Reads one imported file's text; `findImage` looks an image up by file name. */
export function readImportedText<I>(text: string, findImage: (name: string) => I | undefined): ImportedText<I> {
  const meta = parseFrontMatter(text);
  let title = meta.title !== null && meta.title.trim() !== "" ? meta.title : null;
  let body = meta.body;
  if (title === null) {
    const heading = headingTitle(body);
    if (heading) ({ title, rest: body } = heading);
  }
  const taken = takeImageLines(body, findImage);
  return { meta, title, body: tidyBody(taken.body), images: taken.images };
}
