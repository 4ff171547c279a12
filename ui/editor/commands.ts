// The formatting commands: each applies one transform of `format.ts` as one transaction, scrolls
// the selection into view and gives the editor its focus back (toolbar buttons take it away).

import type { EditorView } from "@codemirror/view";
import {
  insertLinkEdit,
  insertSnippetEdit,
  toggleHeadingEdit,
  toggleLinePrefixEdit,
  toggleWrapEdit,
  type FormatEdit,
  type LinePrefixKind,
} from "./format";

/** User-event tags; listeners and undo grouping tell formatting from typing by them. */
export const FORMAT_EVENT = "input.format";
export const SNIPPET_EVENT = "input";
export const TOGGLE_EVENT = "input.toggle";
export const COMPLETE_EVENT = "input.complete";

function run(view: EditorView, edit: FormatEdit, userEvent: string): boolean {
  if (view.state.readOnly) return true;
  view.dispatch({ ...edit, userEvent, scrollIntoView: true });
  view.focus();
  return true;
}

/** Wraps or unwraps the selection in a pair of marks, such as "**" for bold. */
export function toggleWrap(view: EditorView, open: string, close: string, placeholder: string): boolean {
  return run(view, toggleWrapEdit(view.state, open, close, placeholder), FORMAT_EVENT);
}

/** Makes the cursor's line a heading of the given level, or plain again. */
export function toggleHeading(view: EditorView, level: number): boolean {
  return run(view, toggleHeadingEdit(view.state, level), FORMAT_EVENT);
}

/** Quotes or lists the selected lines, or takes the prefix away again. */
export function toggleLinePrefix(view: EditorView, kind: LinePrefixKind): boolean {
  return run(view, toggleLinePrefixEdit(view.state, kind), FORMAT_EVENT);
}

/** Inserts a piece of text, inline or as a block of its own. */
export function insertSnippet(view: EditorView, text: string, asBlock = false, caretOffset?: number): boolean {
  return run(view, insertSnippetEdit(view.state, text, asBlock, caretOffset), SNIPPET_EVENT);
}

/** Makes the selection a link with its address selected. */
export function insertLink(view: EditorView): boolean {
  return run(view, insertLinkEdit(view.state), FORMAT_EVENT);
}

/** The inline marks of the key map and the toolbar, with their placeholders. */
export const WRAPS = {
  bold: ["**", "**", "粗体文字"],
  italic: ["*", "*", "斜体文字"],
  strike: ["~~", "~~", "删除线文字"],
  code: ["`", "`", "代码"],
} as const satisfies Record<string, readonly [string, string, string]>;

export type WrapKind = keyof typeof WRAPS;

/** Runs one of the named inline wraps. */
export function wrapWith(view: EditorView, kind: WrapKind): boolean {
  const [open, close, placeholder] = WRAPS[kind];
  return toggleWrap(view, open, close, placeholder);
}
