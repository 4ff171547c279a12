// A note's Markdown as safe reading matter: rendered, sanitised, then adapted to the notebook
// (note-link chips, tag chips, numbered task boxes). Raw HTML is never interpreted and no image
// is loaded from the text, so a note can neither run nor style nor fetch anything.

import DOMPurify from "dompurify";
import { parseNoteLink, TAG_PATTERN } from "../../core";
import { markdown } from "./markdown";

/**
 * Addresses a link may keep: the schemes the notebook follows, addresses that start with no
 * letter (relative, "#…", "/…"), and scheme-less words such as "a.b/c" (no ":" after the word).
 */
export const ALLOWED_ADDRESS = /^(?:(?:https?|mailto|tel|tb):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i;
/** Elements that never survive, on top of the sanitiser's own rules. */
export const FORBIDDEN_ELEMENTS = [
  "style",
  "form",
  "iframe",
  "object",
  "embed",
  "img",
  "video",
  "audio",
  "link",
  "meta",
];
const FORBIDDEN_ATTRIBUTES = ["style"];
const EXTERNAL = /^https?:/i;
/** Text inside these is code or already a link: tags there stay plain. */
const NO_TAGS_INSIDE = "a, code, pre, script, style";
const ALL_DIGITS = /^[0-9]+$/;
/** Longest name given to a task box, in UTF-16 code units. */
const TASK_LABEL_MAX = 80;
const EMPTY_TASK_LABEL = "任务";

/** The HTML of a note's text, sanitised and adapted. */
export function renderNoteHtml(text: string): string {
  return adaptHtml(markdown.render(text));
}

/**
 * Rendered HTML made safe and adapted to the notebook: the sanitiser's defaults (no scripts, no
 * event handlers) plus the address, element and attribute rules above, then the chips and boxes.
 * It holds on its own, so whatever the renderer lets through can still run nothing.
 */
export function adaptHtml(html: string): string {
  const fragment =
    DOMPurify.sanitize(html, {
      ALLOWED_URI_REGEXP: ALLOWED_ADDRESS,
      FORBID_TAGS: FORBIDDEN_ELEMENTS,
      FORBID_ATTR: FORBIDDEN_ATTRIBUTES,
      RETURN_DOM_FRAGMENT: true,
    }) ?? document.createDocumentFragment();
  adaptLinks(fragment);
  numberTaskBoxes(fragment);
  chipTags(fragment);
  const box = document.createElement("div");
  box.append(fragment);
  return box.innerHTML;
}

function adaptLinks(root: DocumentFragment): void {
  for (const a of root.querySelectorAll<HTMLAnchorElement>("a[href]")) {
    const href = a.getAttribute("href") ?? "";
    const id = parseNoteLink(href);
    if (id !== null) {
      a.classList.add("note-link");
      a.dataset.noteId = id;
      a.removeAttribute("href");
      a.setAttribute("role", "link");
      a.tabIndex = 0;
    } else if (EXTERNAL.test(href)) {
      a.target = "_blank";
      a.rel = "noopener noreferrer";
    }
  }
}

function numberTaskBoxes(root: DocumentFragment): void {
  root.querySelectorAll<HTMLInputElement>('input[type="checkbox"]').forEach((box, i) => {
    box.dataset.task = String(i);
    box.removeAttribute("disabled");
    box.setAttribute("aria-label", taskLabel(box));
  });
}

/** The item's own words (not its nested lists), so a screen reader names the box. */
function taskLabel(box: HTMLInputElement): string {
  let text = "";
  for (
    let n = box.nextSibling;
    n && !(n instanceof HTMLUListElement || n instanceof HTMLOListElement);
    n = n.nextSibling
  ) {
    text += n.textContent ?? "";
  }
  return text.trim().slice(0, TASK_LABEL_MAX) || EMPTY_TASK_LABEL;
}

function chipTags(root: DocumentFragment): void {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const found: Text[] = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const t = n as Text;
    if (t.data.includes("#") && !t.parentElement?.closest(NO_TAGS_INSIDE)) found.push(t);
  }
  for (const t of found) replaceTags(t);
}

/** Replaces the tags of one text node by chips; the text between them stays text. */
function replaceTags(node: Text): void {
  const text = node.data;
  const parts: (string | HTMLElement)[] = [];
  let last = 0;
  for (const m of text.matchAll(TAG_PATTERN)) {
    const name = m[1];
    if (ALL_DIGITS.test(name)) continue;
    if (m.index > last) parts.push(text.slice(last, m.index));
    parts.push(tagChip(name));
    last = m.index + m[0].length;
  }
  if (last === 0) return;
  if (last < text.length) parts.push(text.slice(last));
  node.replaceWith(...parts);
}

function tagChip(name: string): HTMLElement {
  const a = document.createElement("a");
  a.className = "tag-chip";
  a.dataset.tag = name.toLowerCase();
  // Focusable, so that the keyboard opens a tag like a note link.
  a.setAttribute("role", "link");
  a.tabIndex = 0;
  a.textContent = `#${name}`;
  return a;
}
