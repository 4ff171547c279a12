// Replacing an open editor's text with a text from elsewhere (the store, the preview) while
// touching as little as possible: only the differing middle changes, so the cursor, selection
// and scroll position outside it stay where they were.

import { Annotation, type TransactionSpec } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";

/** Marks a change that came from the store rather than from the user: it does not make the note dirty. */
export const fromStore = Annotation.define<boolean>();

/** The one change that turns `a` into `b`: common prefix and suffix (never overlapping) are kept. */
export function middleChange(a: string, b: string): { from: number; to: number; insert: string } | null {
  if (a === b) return null;
  const max = Math.min(a.length, b.length);
  let p = 0;
  while (p < max && a.charCodeAt(p) === b.charCodeAt(p)) p++;
  let s = 0;
  while (s < max - p && a.charCodeAt(a.length - 1 - s) === b.charCodeAt(b.length - 1 - s)) s++;
  return { from: p, to: a.length - s, insert: b.slice(p, b.length - s) };
}

/** Puts `text` into the editor as one minimal change, with the given transaction extras. */
export function replaceDocument(view: EditorView, text: string, extra: Omit<TransactionSpec, "changes"> = {}): void {
  const change = middleChange(view.state.doc.toString(), text);
  if (change) view.dispatch({ ...extra, changes: change });
}
