// Text-level highlighting: the Markdown grammar's style tags become "tok-" classes, so that the
// stylesheet (and the themes) decide the look.

import { syntaxHighlighting } from "@codemirror/language";
import { tagHighlighter, tags } from "@lezer/highlight";

/** Maps the grammar's style tags to the editor's token classes. */
export const markdownClassHighlighter = tagHighlighter([
  { tag: tags.heading, class: "tok-heading" },
  { tag: tags.strong, class: "tok-strong" },
  { tag: tags.emphasis, class: "tok-em" },
  { tag: tags.strikethrough, class: "tok-strike" },
  { tag: tags.monospace, class: "tok-code" },
  { tag: tags.link, class: "tok-link" },
  { tag: tags.url, class: "tok-url" },
  { tag: tags.quote, class: "tok-quote" },
  { tag: tags.processingInstruction, class: "tok-mark" },
  { tag: tags.contentSeparator, class: "tok-sep" },
  { tag: tags.labelName, class: "tok-label" },
]);

/** The highlighting extension of the editor. */
export const markdownHighlighting = syntaxHighlighting(markdownClassHighlighter);
