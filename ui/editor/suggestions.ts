// The two completion sources: note links after "[[" and tags after "#". Both return a final
// list (no filtering or ranking by the pop-up) and are asked again after every typed character.

import {
  autocompletion,
  type Completion,
  type CompletionContext,
  type CompletionResult,
  type CompletionSource,
  pickedCompletion,
} from "@codemirror/autocomplete";
import type { EditorView } from "@codemirror/view";
import { displayTitle, listTimeLabel, noteLinkMarkdown, tagAtCursor, type Note, type TagCount } from "../../core";
import { COMPLETE_EVENT } from "./commands";
import { LINK_LOOKBACK, MAX_SUGGESTIONS } from "./limits";

/** What the pane gives the sources: the notes and tags of the notebook, and who is asking. */
export interface SuggestionContext {
  /** Every note held by the application state, trashed ones included. */
  notes(): Iterable<Note>;
  /** Tags by count, then name. */
  tags(): readonly TagCount[];
  /** The id of the note being edited (never offered as a link to itself). */
  selfId: string;
}

/** Shown and inserted for a note whose display title is empty. */
export const UNTITLED_LINK = "（无标题）";

const OPEN_LINK = /\[\[([^\]\n]*)$/;

/** The "[[" query before `pos`, if any: where it starts and what was typed after it. */
export function linkQueryAt(lineText: string, lineFrom: number, pos: number): { from: number; query: string } | null {
  const col = pos - lineFrom;
  const start = Math.max(0, col - LINK_LOOKBACK);
  const m = OPEN_LINK.exec(lineText.slice(start, col));
  if (!m) return null;
  return { from: lineFrom + start + m.index, query: m[1].trim().toLowerCase() };
}

/** The notes offered for a query: live, not this one, title containing it, newest first, at most 8. */
export function matchingNotes(
  notes: Iterable<Note>,
  selfId: string,
  query: string,
): Array<{ note: Note; title: string }> {
  const found: Array<{ note: Note; title: string }> = [];
  for (const note of notes) {
    if (note.id === selfId || note.deletedAt !== null) continue;
    const title = displayTitle(note.title, note.content) || UNTITLED_LINK;
    if (query === "" || title.toLowerCase().includes(query)) found.push({ note, title });
  }
  found.sort((a, b) => b.note.updatedAt - a.note.updatedAt);
  return found.slice(0, MAX_SUGGESTIONS);
}

/** Completes "[[query" into a note link. */
export function noteLinkSuggestions(ctx: SuggestionContext): CompletionSource {
  return (context: CompletionContext): CompletionResult | null => {
    const line = context.state.doc.lineAt(context.pos);
    const q = linkQueryAt(line.text, line.from, context.pos);
    if (!q) return null;
    const now = Date.now();
    const options: Completion[] = matchingNotes(ctx.notes(), ctx.selfId, q.query).map(({ note, title }) => ({
      label: title,
      detail: listTimeLabel(note.updatedAt, now),
      type: "note",
      apply: (view: EditorView, completion: Completion, from: number, to: number) => {
        const insert = noteLinkMarkdown(title, note.id);
        view.dispatch({
          changes: { from, to, insert },
          selection: { anchor: from + insert.length },
          userEvent: COMPLETE_EVENT,
          annotations: pickedCompletion.of(completion),
        });
      },
    }));
    if (options.length === 0) return null;
    return { from: q.from, to: context.pos, options, filter: false };
  };
}

/** The tags offered for a typed prefix: those that start with it and are not it, in list order. */
export function matchingTags(tags: readonly TagCount[], prefix: string): TagCount[] {
  const p = prefix.toLowerCase();
  const out: TagCount[] = [];
  for (const t of tags) {
    if (t.tag.startsWith(p) && t.tag !== p) out.push(t);
    if (out.length >= MAX_SUGGESTIONS) break;
  }
  return out;
}

/** Completes "#prefix" into a known tag; the "#" stays. */
export function tagSuggestions(ctx: SuggestionContext): CompletionSource {
  return (context: CompletionContext): CompletionResult | null => {
    const line = context.state.doc.lineAt(context.pos);
    const found = tagAtCursor(line.text, context.pos - line.from);
    if (!found || found.prefix === "") return null;
    const options: Completion[] = matchingTags(ctx.tags(), found.prefix).map((t) => ({
      label: t.tag,
      detail: `${t.count} 篇`,
      type: "tag",
    }));
    if (options.length === 0) return null;
    return { from: line.from + found.pos + 1, to: context.pos, options, filter: false };
  };
}

/** The completion configuration: only these two sources, no icons, at most 8 rows. */
export function suggestions(ctx: SuggestionContext) {
  return autocompletion({
    override: [noteLinkSuggestions(ctx), tagSuggestions(ctx)],
    icons: false,
    activateOnTyping: true,
    closeOnBlur: true,
    maxRenderedOptions: MAX_SUGGESTIONS,
  });
}
