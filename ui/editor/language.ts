// The Markdown language of the editor: CommonMark with the GFM extensions, plus sub- and
// superscript and emoji short codes. Fenced code gets no nested language on purpose: notes are
// prose, and loading grammars would cost start-up time for little gain.

import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { Emoji, Subscript, Superscript } from "@lezer/markdown";

/** The language support, with its Enter/Backspace list handling and link pasting. */
export function markdownSupport() {
  return markdown({
    base: markdownLanguage,
    extensions: [Subscript, Superscript, Emoji],
    completeHTMLTags: false,
  });
}
