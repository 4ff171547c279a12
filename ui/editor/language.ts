// The Markdown language of the editor: CommonMark with the GFM extensions, plus sub- and
// superscript and emoji short codes. Fenced code gets no nested language on purpose: notes are
// prose, and loading grammars would cost start-up time for little gain. The parser is wrapped so
// that an edit of a long note re-parses the blocks around it, not the whole note (splice-parse.ts).

import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { Language, LanguageSupport } from "@codemirror/language";
import { Emoji, Subscript, Superscript } from "@lezer/markdown";
import { SpliceParser } from "./splice-parse";

/** The language support, with its Enter/Backspace list handling and link pasting. */
export function markdownSupport() {
  const support = markdown({
    base: markdownLanguage,
    extensions: [Subscript, Superscript, Emoji],
    completeHTMLTags: false,
  });
  const { language } = support;
  return new LanguageSupport(
    new Language(language.data, new SpliceParser(language.parser), [], language.name),
    support.support,
  );
}
