// Text-level highlighting: the Markdown grammar's style tags become "tok-" classes, so that the
// stylesheet (and the themes) decide the look.
//
// The highlighter walks only the top-level blocks that meet the visible ranges: the generic
// tree walk would step through every block above the viewport on each change, which in a long
// note costs more than the rest of a keystroke. The marks are the same. An edit re-highlights only
// the blocks it can change (changed-blocks.ts) and maps the other marks.

import { syntaxTree } from "@codemirror/language";
import { type EditorState, Prec, type Range } from "@codemirror/state";
import { Decoration, type DecorationSet, type EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import { NodeProp, Tree, type TreeBuffer } from "@lezer/common";
import { highlightTree, tagHighlighter, tags } from "@lezer/highlight";
import { linesToRedraw, replaceLines, type Span, type Step } from "./changed-blocks";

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

/** Collects the children of `tree` (at `start`) that meet [from, to], looking through anonymous groups. */
function meeting(
  tree: Tree,
  start: number,
  from: number,
  to: number,
  out: { children: Array<Tree | TreeBuffer>; positions: number[] },
): void {
  for (let i = 0; i < tree.children.length; i++) {
    const child = tree.children[i];
    const pos = start + tree.positions[i];
    if (pos > to) break;
    if (pos + child.length < from) continue;
    if (child instanceof Tree && child.type.isAnonymous && !child.prop(NodeProp.mounted)) {
      meeting(child, pos, from, to, out);
    } else {
      out.children.push(child);
      out.positions.push(pos);
    }
  }
}

/**
 * A top node like `tree` holding only its children that meet [from, to]. Highlighting it over
 * [from, to] gives what highlighting `tree` gives: the walk skips the other children anyway.
 */
export function visiblePart(tree: Tree, from: number, to: number): Tree {
  if (tree.prop(NodeProp.mounted)) return tree;
  const out = { children: [] as Array<Tree | TreeBuffer>, positions: [] as number[] };
  meeting(tree, 0, from, to, out);
  return new Tree(tree.type, out.children, out.positions, tree.length);
}

// One mark per class string, shared by every editor: the marks compare equal across rebuilds.
const marks: { [style: string]: Decoration } = Object.create(null);

/** The marks of `tree` over `spans` (sorted, apart), in order. */
function highlightRanges(tree: Tree, spans: readonly Span[]): Range<Decoration>[] {
  const out: Range<Decoration>[] = [];
  if (!tree.length) return out;
  for (const { from, to } of spans) {
    highlightTree(
      visiblePart(tree, from, to),
      markdownClassHighlighter,
      (from, to, style) =>
        out.push((marks[style] ?? (marks[style] = Decoration.mark({ class: style }))).range(from, to)),
      from,
      to,
    );
  }
  return out;
}

/** Every mark of the visible ranges. */
export function highlightAll(state: EditorState, visible: readonly Span[]): DecorationSet {
  return Decoration.set(highlightRanges(syntaxTree(state), visible));
}

/**
 * `old` (the marks of `step.startState`) carried to `step.state`: mapped through the changes,
 * with the lines the changes can affect highlighted afresh. The visible ranges must be the old
 * ones mapped.
 */
export function highlightAround(old: DecorationSet, step: Step, visible: readonly Span[]): DecorationSet {
  const spans = linesToRedraw(step, [], visible);
  if (!spans) return highlightAll(step.state, visible);
  return replaceLines(old, step.changes, spans, highlightRanges(syntaxTree(step.state), spans));
}

class Highlighter {
  decorations: DecorationSet;
  tree: Tree;
  decoratedTo: number;

  constructor(view: EditorView) {
    this.tree = syntaxTree(view.state);
    this.decorations = highlightAll(view.state, view.visibleRanges);
    this.decoratedTo = view.viewport.to;
  }

  update(update: ViewUpdate): void {
    const tree = syntaxTree(update.state);
    const { viewport } = update.view;
    const decoratedTo = update.changes.mapPos(this.decoratedTo, 1);
    if (tree.length < viewport.to && tree.type === this.tree.type && decoratedTo >= viewport.to) {
      // The parse has not reached the end of the view yet: keep the old marks until it has.
      this.decorations = this.decorations.map(update.changes);
      this.decoratedTo = decoratedTo;
      return;
    }
    if (tree === this.tree && !update.viewportChanged) return;
    // An edit under a view that only moved with it redraws the lines around the change; marks
    // kept from an older tree, a parse that went on by itself or a moved view redraw everything.
    const around = update.docChanged && !update.viewportMoved && this.tree === syntaxTree(update.startState);
    this.decorations = around
      ? highlightAround(this.decorations, update, update.view.visibleRanges)
      : highlightAll(update.state, update.view.visibleRanges);
    this.tree = tree;
    this.decoratedTo = viewport.to;
  }
}

/** The highlighting extension of the editor. */
export const markdownHighlighting = Prec.high(ViewPlugin.fromClass(Highlighter, { decorations: (h) => h.decorations }));
