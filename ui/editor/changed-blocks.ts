// What an edit can change in what the editor draws over the syntax tree: the top-level blocks
// around each change, before and after it, up to where the blocks below stand where they stood.
// Highlighting and decorations redraw those lines and map the rest through the change.

import { syntaxTree } from "@codemirror/language";
import type { ChangeSet, EditorState, Range, Text } from "@codemirror/state";
import type { Decoration, DecorationSet } from "@codemirror/view";
import type { Tree } from "@lezer/common";

/** A stretch of the document, in positions. */
export interface Span {
  from: number;
  to: number;
}

/** What changed between two states. */
export interface Step {
  changes: ChangeSet;
  startState: EditorState;
  state: EditorState;
}

/** `spans` widened to whole lines, sorted, with overlapping or touching ones merged. */
export function wholeLines(doc: Text, spans: readonly Span[]): Span[] {
  const sorted = spans
    .map(({ from, to }) => ({ from: doc.lineAt(from).from, to: doc.lineAt(to).to }))
    .sort((a, b) => a.from - b.from);
  const out: Span[] = [];
  for (const s of sorted) {
    const last = out[out.length - 1];
    if (last && s.from <= last.to + 1) last.to = Math.max(last.to, s.to);
    else out.push(s);
  }
  return out;
}

/** The top-level block holding `pos` (or the position itself between blocks). */
function topBlock(tree: Tree, pos: number, side: -1 | 1): Span {
  let node = tree.resolve(pos, side);
  while (node.parent && node.parent.parent) node = node.parent;
  return node.parent ? { from: node.from, to: node.to } : { from: pos, to: pos };
}

/** The top-level blocks of `tree` that [from, to] meets. */
function blocksAround(tree: Tree, from: number, to: number): Span {
  return { from: topBlock(tree, from, -1).from, to: topBlock(tree, to, 1).to };
}

/**
 * Where the two trees agree again after `to` (a position of the new text): a change can also
 * re-pair the fences of code blocks below it, so the blocks after it are compared one by one
 * until one stands where it stood (then the parse below it is the same text from the same start).
 */
function settledAfter(oldTree: Tree, tree: Tree, changes: ChangeSet, to: number): number {
  const back = changes.invertedDesc;
  for (;;) {
    const next = tree.topNode.childAfter(to);
    const old = oldTree.topNode.childAfter(back.mapPos(to, 1));
    const oldTo = old ? changes.mapPos(old.to, 1) : 0;
    if (next && old && next.name === old.name && next.from === changes.mapPos(old.from, 1) && next.to === oldTo)
      return to;
    const end = Math.max(next?.to ?? 0, oldTo);
    if (end <= to) return to;
    to = end;
  }
}

/** The spans that `span` meets. */
function clip(span: Span, within: readonly Span[]): Span[] {
  const out: Span[] = [];
  for (const w of within) {
    const from = Math.max(span.from, w.from);
    const to = Math.min(span.to, w.to);
    if (from <= to) out.push({ from, to });
  }
  return out;
}

/**
 * The whole lines of `visible` (the old visible ranges mapped) that `step` can change, together
 * with `extra` (spans of the new text); null when a tree does not reach the end of the visible
 * ranges, since lines drawn from a tree that did not reach them yet are drawn again once it does.
 */
export function linesToRedraw(step: Step, extra: readonly Span[], visible: readonly Span[]): Span[] | null {
  const { changes, startState, state } = step;
  const oldTree = syntaxTree(startState);
  const tree = syntaxTree(state);
  const end = visible.length ? visible[visible.length - 1].to : 0;
  if (tree.length < end || changes.mapPos(oldTree.length) < end) return null;
  const dirty: Span[] = [...extra];
  changes.iterChangedRanges((fromA, toA, fromB, toB) => {
    const before = blocksAround(oldTree, fromA, toA);
    const after = blocksAround(tree, fromB, toB);
    const to = Math.max(changes.mapPos(before.to, 1), after.to);
    dirty.push({
      from: Math.min(changes.mapPos(before.from, -1), after.from),
      to: settledAfter(oldTree, tree, changes, to),
    });
  });
  return wholeLines(
    state.doc,
    dirty.flatMap((d) => clip(d, visible)),
  );
}

/** `set` mapped through `changes`, with what starts on the lines of `spans` replaced by `add`. */
export function replaceLines(
  set: DecorationSet,
  changes: ChangeSet,
  spans: readonly Span[],
  add: Range<Decoration>[],
): DecorationSet {
  const mapped = set.map(changes);
  if (spans.length === 0) return mapped;
  return mapped.update({
    filter: (from) => !spans.some((s) => from >= s.from && from <= s.to),
    filterFrom: spans[0].from,
    filterTo: spans[spans.length - 1].to,
    add,
    sort: true,
  });
}
