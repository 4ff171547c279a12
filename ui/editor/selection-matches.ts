// Marks the other occurrences of the selected text (one selection range of 1 to 200 characters,
// no whole-word rule, none when there are more than 100 in view), over the visible ranges only.
// The marks come once the selection has rested for a moment: a key typed over a selection, or a
// drag that grows one character at a time, then costs no search and no redraw of marked lines.

import { type EditorState, StateEffect } from "@codemirror/state";
import { SearchCursor } from "@codemirror/search";
import { Decoration, type DecorationSet, type EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import { MATCH_HIGHLIGHT_DELAY_MS, MATCH_MAX_COUNT, MATCH_MAX_SELECTION } from "./limits";

const matchMark = Decoration.mark({ class: "cm-selectionMatch" });
/** Asks the plugin to search now; sent by its own timer. */
const searchDue = StateEffect.define<null>();

/** The text whose occurrences are marked, or "" when the selection asks for none. */
export function matchQuery(state: EditorState): string {
  const { ranges, main } = state.selection;
  if (ranges.length !== 1 || main.empty || main.to - main.from > MATCH_MAX_SELECTION) return "";
  return state.sliceDoc(main.from, main.to);
}

/** The marks for `query` in the visible ranges, leaving out the selection itself. */
function findMatches(view: EditorView, query: string): DecorationSet {
  const { from: selFrom, to: selTo } = view.state.selection.main;
  const marks = [];
  for (const part of view.visibleRanges) {
    const cursor = new SearchCursor(view.state.doc, query, part.from, part.to);
    while (!cursor.next().done) {
      const { from, to } = cursor.value;
      if (from < selTo && to > selFrom) continue;
      marks.push(matchMark.range(from, to));
      if (marks.length > MATCH_MAX_COUNT) return Decoration.none;
    }
  }
  return Decoration.set(marks);
}

export const selectionMatches = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet = Decoration.none;
    query = "";
    timer = 0;
    constructor(readonly view: EditorView) {
      this.schedule(matchQuery(view.state));
    }
    update(update: ViewUpdate) {
      if (update.transactions.some((tr) => tr.effects.some((e) => e.is(searchDue)))) {
        this.decorations = this.query ? findMatches(update.view, this.query) : Decoration.none;
        return;
      }
      if (!(update.selectionSet || update.docChanged || update.viewportChanged)) return;
      const query = matchQuery(update.state);
      // Marks of another text go at once; marks of the same text follow the edit until the search.
      this.decorations = query === this.query ? this.decorations.map(update.changes) : Decoration.none;
      this.schedule(query);
    }
    schedule(query: string) {
      this.query = query;
      window.clearTimeout(this.timer);
      if (!query) return;
      this.timer = window.setTimeout(() => {
        // A dispatch in the middle of a composition would disturb it; the next update reschedules.
        if (!this.view.composing) this.view.dispatch({ effects: searchDue.of(null) });
      }, MATCH_HIGHLIGHT_DELAY_MS);
    }
    destroy() {
      window.clearTimeout(this.timer);
    }
  },
  { decorations: (plugin) => plugin.decorations },
);
