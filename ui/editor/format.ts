// The formatting transforms behind the toolbar and the key bindings. Each is a pure function of
// an editor state (its text and selection) that returns the change to make; `commands.ts` turns
// them into commands. Nothing here touches a view.

import { EditorSelection, type EditorState, type SelectionRange, type TransactionSpec } from "@codemirror/state";

/** What a transform asks for: the changes and the selection after them. */
export type FormatEdit = Pick<TransactionSpec, "changes" | "selection">;

/** The kinds of line prefix that `toggleLinePrefixEdit` adds or removes. */
export type LinePrefixKind = "quote" | "bullet" | "number" | "task";

/** Shown instead of an empty selection when `insertLink` runs. */
export const LINK_TEXT_PLACEHOLDER = "链接文字";
/** The address put into a new link, selected so that typing replaces it. */
export const LINK_URL_PLACEHOLDER = "https://";

/**
 * Wraps every selection range in `open`/`close`, or unwraps it when the marks are already there
 * (inside the selection or right around it).
 */
export function toggleWrapEdit(state: EditorState, open: string, close: string, placeholder: string): FormatEdit {
  const doc = state.doc;
  return state.changeByRange((range) => {
    const { from, to } = range;
    const selected = doc.sliceString(from, to);
    if (selected.length >= open.length + close.length && selected.startsWith(open) && selected.endsWith(close)) {
      const inner = selected.slice(open.length, selected.length - close.length);
      return {
        changes: { from, to, insert: inner },
        range: EditorSelection.range(from, from + inner.length),
      };
    }
    const before = from - open.length;
    const after = to + close.length;
    const marksAround =
      before >= 0 &&
      after <= doc.length &&
      doc.sliceString(before, from) === open &&
      doc.sliceString(to, after) === close;
    // "*" right around a range that sits inside "**bold**" belongs to the bold marks: wrap again.
    const insideBold =
      open === "*" &&
      close === "*" &&
      marksAround &&
      ((before > 0 && doc.sliceString(before - 1, before) === "*") || doc.sliceString(after, after + 1) === "*");
    if (marksAround && !insideBold) {
      return {
        changes: [
          { from: before, to: from },
          { from: to, to: after },
        ],
        range: EditorSelection.range(before, to - open.length),
      };
    }
    const inner = selected || placeholder;
    return {
      changes: { from, to, insert: open + inner + close },
      range: EditorSelection.range(from + open.length, from + open.length + inner.length),
    };
  });
}

const HEADING_PREFIX = /^(#{1,6})(?:[ \t]+|$)/;

/** Makes the main cursor's line a heading of `level`, or a plain line when it already is one. */
export function toggleHeadingEdit(state: EditorState, level: number): FormatEdit {
  const head = state.selection.main.head;
  const line = state.doc.lineAt(head);
  const match = HEADING_PREFIX.exec(line.text);
  const oldPrefix = match ? match[0] : "";
  const newPrefix = match && match[1].length === level ? "" : "#".repeat(level) + " ";
  const cursor = Math.max(line.from, head + newPrefix.length - oldPrefix.length);
  return {
    changes: { from: line.from, to: line.from + oldPrefix.length, insert: newPrefix },
    selection: EditorSelection.cursor(cursor),
  };
}

const PREFIX_TEST: Record<LinePrefixKind, RegExp> = {
  quote: /^[ \t]*>/,
  // The lookahead refuses to give back spaces, so "-  [ ] a" is a task rather than a bullet.
  bullet: /^[ \t]*[-*+][ \t]+(?![ \t]|\[[ xX]\])/,
  number: /^[ \t]*\d+[.)][ \t]+/,
  task: /^[ \t]*[-*+][ \t]+\[[ xX]\][ \t]+/,
};
const QUOTE_PREFIX = /^[ \t]*>[ \t]?/;
const LIST_PREFIX = /^([ \t]*)((?:[-*+]|\d+[.)])[ \t]+(?:\[[ xX]\][ \t]*)?)?/;
const LEADING_SPACE = /^[ \t]*/;

/** The lines a line command works on: the main selection's, without a last line it only touches at column 0. */
function selectedLines(state: EditorState, range: SelectionRange) {
  const doc = state.doc;
  const first = doc.lineAt(range.from).number;
  let last = doc.lineAt(range.to).number;
  if (last > first && doc.line(last).from === range.to) last -= 1;
  const lines = [];
  for (let n = first; n <= last; n++) lines.push(doc.line(n));
  return lines;
}

/**
 * Adds a quote, bullet, number or task prefix to the non-blank lines of the main selection, or
 * removes it when every one of them has it already. List kinds replace each other's marks.
 */
export function toggleLinePrefixEdit(state: EditorState, kind: LinePrefixKind): FormatEdit {
  const all = selectedLines(state, state.selection.main);
  const nonBlank = all.filter((l) => l.text.trim() !== "");
  const lines = nonBlank.length > 0 ? nonBlank : all;
  const remove = lines.every((l) => PREFIX_TEST[kind].test(l.text));
  const changes = lines.map((line, i) => {
    if (kind === "quote") {
      if (remove) return { from: line.from, to: line.from + QUOTE_PREFIX.exec(line.text)![0].length };
      const at = line.from + LEADING_SPACE.exec(line.text)![0].length;
      return { from: at, insert: "> " };
    }
    const m = LIST_PREFIX.exec(line.text)!;
    const from = line.from + m[1].length;
    const to = from + (m[2]?.length ?? 0);
    if (remove) return { from, to };
    const mark = kind === "bullet" ? "- " : kind === "task" ? "- [ ] " : `${i + 1}. `;
    return { from, to, insert: mark };
  });
  const changeSet = state.changes(changes);
  // A selection keeps the prefixes it started before; a bare cursor ends up after a new one.
  const selection = EditorSelection.create(
    state.selection.ranges.map((r) =>
      r.empty
        ? EditorSelection.cursor(changeSet.mapPos(r.head, 1))
        : EditorSelection.range(
            changeSet.mapPos(r.anchor, r.anchor < r.head ? -1 : 1),
            changeSet.mapPos(r.head, r.head > r.anchor ? 1 : -1),
          ),
    ),
    state.selection.mainIndex,
  );
  return { changes: changeSet, selection };
}

/**
 * Puts `text` at the main selection. As a block it stands on lines of its own with a blank line
 * after it; the caret goes to `caretOffset` inside the text, or below the block.
 */
export function insertSnippetEdit(state: EditorState, text: string, asBlock = false, caretOffset?: number): FormatEdit {
  const { from, to } = state.selection.main;
  if (!asBlock) {
    return {
      changes: { from, to, insert: text },
      selection: EditorSelection.cursor(from + (caretOffset ?? text.length)),
    };
  }
  const line = state.doc.lineAt(from);
  const lead = line.text.trim() !== "" ? "\n\n" : line.number === 1 ? "" : "\n";
  return {
    changes: { from, to, insert: lead + text + "\n\n" },
    selection: EditorSelection.cursor(from + lead.length + (caretOffset ?? text.length + 2)),
  };
}

/** Turns the main selection (or a placeholder) into a link whose address is selected. */
export function insertLinkEdit(state: EditorState): FormatEdit {
  const { from, to } = state.selection.main;
  const text = state.sliceDoc(from, to) || LINK_TEXT_PLACEHOLDER;
  const urlFrom = from + 1 + text.length + 2;
  return {
    changes: { from, to, insert: `[${text}](${LINK_URL_PLACEHOLDER})` },
    selection: EditorSelection.range(urlFrom, urlFrom + LINK_URL_PLACEHOLDER.length),
  };
}

/** The fixed snippets of the toolbar's more menu. */
export const SNIPPETS = {
  rule: { text: "---", asBlock: true },
  table: { text: "| 列 1 | 列 2 | 列 3 |\n| --- | --- | --- |\n|  |  |  |", asBlock: true },
  codeBlock: { text: "```\n\n```", asBlock: true, caretOffset: 4 },
} as const;
