// Re-parsing after an edit of a long note. The Markdown parser re-walks every block of the note
// after each change (its reuse of the old tree is per block, and it rebalances the whole tree),
// which costs tens of milliseconds in a long note. This wrapper re-parses only a window of blocks
// around the change, starting and ending where the parser provably starts afresh, and splices the
// new blocks between the untouched subtrees of the previous tree. The named nodes are exactly
// those of a full parse; whatever it cannot prove is left to the wrapped parser.
//
// A boundary before block `next` is fresh when the block before it is closed whatever follows:
// a single-line block (ATX heading, rule) ends at its line, the others listed end at a blank line
// (lists and indented code may go on after one, so they never qualify). Inside a top-level bullet
// list the same holds between items: an item that starts at the margin with text after its
// marker always begins a new item of the list that is open, whatever the item before it holds.

import {
  type Input,
  NodeProp,
  NodeType,
  Parser,
  type PartialParse,
  type SyntaxNode,
  Tree,
  TreeBuffer,
  type TreeFragment,
} from "@lezer/common";

/** The largest window, in UTF-16 code units, worth re-parsing on its own. */
export const WINDOW_MAX = 32_768;
/**
 * How much text one step of carrying a partial tree forward parses. The step cannot be
 * interrupted, so it stays short; the caller takes as many as its time allows.
 */
export const STEP_MAX = 8_192;
/** Root children beyond which the spliced tree is rebalanced. */
const MAX_ROOT_CHILDREN = 256;
/** How many fresh boundaries the window may grow by before the full parser takes over. */
const MAX_TRIES = 6;

const SINGLE_LINE = /^(ATXHeading[1-6]|HorizontalRule)$/;
const CLOSED_AT_BLANK = new Set([
  "Paragraph",
  "SetextHeading1",
  "SetextHeading2",
  "Blockquote",
  "LinkReference",
  "Table",
]);
const ONLY_SPACE = /^\s*$/;
const BLANK_LINE = /\n[ \t]*\n/;

type Child = Tree | TreeBuffer;
interface Pieces {
  children: Child[];
  positions: number[];
}

/** True when a fenced code block has its closing fence (two fence marks). */
function fenceClosed(node: SyntaxNode): boolean {
  let marks = 0;
  for (let c = node.firstChild; c; c = c.nextSibling) if (c.name === "CodeMark") marks++;
  return marks >= 2;
}

/** True when the block `prev`, followed by `gap` (the text up to the next block), is closed whatever comes next. */
function closedBefore(prev: SyntaxNode, gap: string): boolean {
  if (!ONLY_SPACE.test(gap)) return false;
  const name = prev.name;
  if (SINGLE_LINE.test(name)) return gap.includes("\n");
  if (!BLANK_LINE.test(gap)) return false;
  return CLOSED_AT_BLANK.has(name) || (name === "FencedCode" && fenceClosed(prev));
}

/** Children of `node` (a tree at `start`) entirely before `pos`, whole subtrees where possible. */
function piecesBefore(tree: Tree, start: number, pos: number, out: Pieces, shift: number): boolean {
  for (let i = 0; i < tree.children.length; i++) {
    const child = tree.children[i];
    const from = start + tree.positions[i];
    const to = from + child.length;
    if (to <= pos) {
      out.children.push(child);
      out.positions.push(from + shift);
    } else if (from >= pos) {
      return true;
    } else if (child instanceof Tree && child.type.isAnonymous) {
      return piecesBefore(child, from, pos, out, shift);
    } else {
      return false;
    }
  }
  return true;
}

/** Children of `tree` (at `start`) entirely from `pos` on, whole subtrees where possible. */
function piecesAfter(tree: Tree, start: number, pos: number, out: Pieces, shift: number): boolean {
  for (let i = 0; i < tree.children.length; i++) {
    const child = tree.children[i];
    const from = start + tree.positions[i];
    const to = from + child.length;
    if (from >= pos) {
      out.children.push(child);
      out.positions.push(from + shift);
    } else if (to <= pos) {
      continue;
    } else if (child instanceof Tree && child.type.isAnonymous) {
      if (!piecesAfter(child, from, pos, out, shift)) return false;
    } else {
      return false;
    }
  }
  return true;
}

/** The context hash the parser gives the anonymous groups of `tree`, if it has any. */
function groupProps(tree: Tree): Array<[NodeProp<unknown>, unknown]> | undefined {
  for (const child of tree.children) {
    if (child instanceof Tree && child.type.isAnonymous) {
      const hash = child.prop(NodeProp.contextHash);
      if (hash !== undefined) return [[NodeProp.contextHash as NodeProp<unknown>, hash]];
    }
  }
  return undefined;
}

/** A node of `type` over the pieces, rebalanced only when it has grown too wide. */
function assemble(template: Tree, pieces: Pieces, length: number, props: Array<[NodeProp<unknown>, unknown]>): Tree {
  const node = new Tree(template.type, pieces.children, pieces.positions, length, props);
  if (pieces.children.length <= MAX_ROOT_CHILDREN) return node;
  const group = groupProps(template);
  return node.balance({ makeTree: (c, p, l) => new Tree(NodeType.none, c, p, l, group) });
}

/** The stop mark a partial nested parse leaves on the top node (position where nested parses stopped). */
function stopOf(tree: Tree): { prop: NodeProp<unknown>; at: number } | null {
  for (const [prop, value] of tree.propValues) {
    if (typeof prop === "number" || typeof value !== "number") continue;
    if (prop === NodeProp.contextHash || prop === NodeProp.lookAhead) continue;
    return { prop, at: value };
  }
  return null;
}

/**
 * The per-instance props of the old top node for the spliced one. A stop mark before the window
 * stays; one inside or after it moves with the text after the window (nested parses are missing
 * from there on).
 */
function movedProps(tree: Tree, start: number, oldEnd: number, offset: number): Array<[NodeProp<unknown>, unknown]> {
  const stop = stopOf(tree);
  const out: Array<[NodeProp<unknown>, unknown]> = [];
  for (const [prop, value] of tree.propValues) {
    if (typeof prop === "number") continue;
    if (stop && prop === stop.prop) out.push([prop, stop.at <= start ? stop.at : Math.max(stop.at, oldEnd) - offset]);
    else out.push([prop, value]);
  }
  return out;
}

/** The first child of `top` that starts at or after `pos`. */
function firstFrom(top: SyntaxNode, pos: number): SyntaxNode | null {
  let node = top.childAfter(pos);
  if (node && node.from < pos) node = node.nextSibling;
  return node;
}

/** True when `pos` starts a line. */
function atMargin(input: Input, pos: number): boolean {
  return pos === 0 || input.read(pos - 1, pos) === "\n";
}

/**
 * True when the list item at `pos` begins a new item of the open list whatever the item before
 * it holds: it starts at the margin with text after its marker, after a line (from `from` on)
 * that is not blank.
 */
function itemBoundary(input: Input, from: number, pos: number): boolean {
  if (pos <= from || !atMargin(input, pos)) return false;
  if (!/^[-+*][ \t]+\S/.test(input.read(pos, Math.min(input.length, pos + 256)))) return false;
  const before = input.read(Math.max(from, pos - 256), pos - 1);
  return !ONLY_SPACE.test(before.slice(before.lastIndexOf("\n") + 1));
}

/** A parse that is already finished. */
class Finished implements PartialParse {
  parsedPos: number;
  stoppedAt: number | null;
  constructor(
    readonly tree: Tree,
    complete: boolean,
  ) {
    this.parsedPos = tree.length;
    this.stoppedAt = complete ? null : tree.length;
  }
  advance(): Tree {
    return this.tree;
  }
  stopAt(): void {
    // The tree is there already; what lies beyond the position is as good as the rest.
  }
}

interface Change {
  old: Tree;
  /** Unchanged text ends here (new and old positions agree before it). */
  dirtyFrom: number;
  /** Unchanged text starts again here, in new positions; null when the change runs to the end of the old tree. */
  dirtyTo: number | null;
  /** Old position minus new position after the change. */
  offset: number;
}

/** The one edited region that the fragments of the previous tree leave, if they are that simple. */
function changeOf(all: readonly TreeFragment[], docLength: number): Change | null {
  if (all.length === 0) return null;
  // Fragments of older trees lie beyond the newest one, which was cut short: they are left alone.
  const fragments = all.filter((f) => f.tree === all[0].tree);
  const first = fragments[0];
  const last = fragments[fragments.length - 1];
  const old = first.tree;
  if (!old.type.isTop) return null;
  // A change within the first few characters leaves no fragment before it; several changes
  // make one region from the first to the last.
  if (first.from > 0) return { old, dirtyFrom: 0, dirtyTo: last.from, offset: last.offset };
  if (first.offset !== 0) return null;
  if (fragments.length === 1) {
    if (first.to >= docLength && old.length === docLength)
      return { old, dirtyFrom: docLength, dirtyTo: docLength, offset: 0 };
    return { old, dirtyFrom: first.to, dirtyTo: null, offset: 0 };
  }
  return { old, dirtyFrom: first.to, dirtyTo: last.from, offset: last.offset };
}

/** Wraps a Markdown parser (with whatever it nests) so that small edits of long texts re-parse locally. */
export class SpliceParser extends Parser {
  /** `windowMax` bounds the text re-parsed around an edit, `stepMax` one step forward (tests make them small). */
  constructor(
    readonly inner: Parser,
    readonly windowMax = WINDOW_MAX,
    readonly stepMax = Math.min(windowMax, STEP_MAX),
  ) {
    super();
  }

  createParse(
    input: Input,
    fragments: readonly TreeFragment[],
    ranges: readonly { from: number; to: number }[],
  ): PartialParse {
    if (ranges.length === 1 && ranges[0].from === 0 && ranges[0].to === input.length) {
      const done = this.splice(input, fragments);
      if (done) return done;
    }
    return this.inner.startParse(input, fragments, ranges);
  }

  private splice(input: Input, fragments: readonly TreeFragment[]): PartialParse | null {
    const change = changeOf(fragments, input.length);
    if (!change) return null;
    const { old, dirtyFrom, dirtyTo, offset } = change;
    if (dirtyTo === dirtyFrom && offset === 0 && old.length === input.length && !stopOf(old))
      return new Finished(old, true);
    const top = old.topNode;
    const around = top.childBefore(dirtyFrom);
    if (around?.name === "BulletList") {
      const inList = dirtyTo !== null && around.to > dirtyTo + offset ? this.spliceList(input, change, around) : null;
      if (inList) return inList;
      if (!top.childAfter(around.to)) {
        const longer = this.extendList(input, change, around);
        if (longer) return longer;
      }
    }

    // Where the window starts: the line of a block after a fresh boundary, at or before the change.
    let start = 0;
    let node = top.childBefore(dirtyFrom);
    for (let steps = 0; node; steps++) {
      const prev = node.prevSibling;
      if (!prev) break;
      const gap = input.read(prev.to, node.from);
      if (closedBefore(prev, gap)) {
        start = prev.to + gap.lastIndexOf("\n") + 1;
        break;
      }
      if (steps > 64 || dirtyFrom - prev.from > this.windowMax) return null;
      node = prev;
    }

    // The window runs to the end of the text when it is near; otherwise a window as long as
    // allowed is parsed and kept up to its last fresh boundary, which leaves a partial tree that
    // the next parse carries on from.
    const toEnd = (): PartialParse | null => {
      const stop = stopOf(old);
      if (stop && stop.at < start) return null;
      const near = input.length - start <= this.stepMax;
      const end = near ? input.length : start + this.stepMax;
      const window = this.inner.parse(input.read(start, end));
      let keep = window.length;
      if (!near) {
        keep = -1;
        for (let b = window.topNode.lastChild, a = b?.prevSibling; a && b; b = a, a = a.prevSibling) {
          const gap = input.read(start + a.to, start + b.from);
          if (closedBefore(a, gap)) {
            keep = a.to + gap.lastIndexOf("\n") + 1;
            break;
          }
        }
        // A boundary at or before the edit would give the caller nothing new.
        if (keep <= 0 || start + keep <= dirtyFrom) return null;
      }
      const pieces: Pieces = { children: [], positions: [] };
      if (!piecesBefore(old, 0, start, pieces, 0)) return null;
      if (!piecesBefore(window, 0, keep, pieces, start)) return null;
      const props = old.propValues.filter(([prop]) => typeof prop !== "number" && prop !== stop?.prop) as Array<
        [NodeProp<unknown>, unknown]
      >;
      return new Finished(assemble(old, pieces, start + keep, props), near);
    };
    if (dirtyTo === null) return toEnd();

    // Where it ends: the start of a block of the old tree after the change, fresh in the old parse
    // (known from the old tree and the unchanged text) and, checked on the window, in the new one.
    const oldDirtyTo = dirtyTo + offset;
    let next = firstFrom(top, oldDirtyTo);
    for (let tries = 0; next;) {
      if (next.from - offset - start > this.windowMax) break;
      const prev = next.prevSibling;
      const gap = prev && prev.to >= oldDirtyTo ? input.read(prev.to - offset, next.from - offset) : null;
      if (prev && gap !== null && closedBefore(prev, gap)) {
        // The old parse was fresh at the line of `next`; the window must leave the new one fresh too.
        const oldEnd = prev.to + gap.lastIndexOf("\n") + 1;
        const end = oldEnd - offset;
        const window = this.inner.parse(input.read(start, end));
        const last = window.topNode.lastChild;
        if (!last || closedBefore(last, input.read(start + last.to, end))) {
          const pieces: Pieces = { children: [], positions: [] };
          if (!piecesBefore(old, 0, start, pieces, 0)) return null;
          for (let i = 0; i < window.children.length; i++) {
            pieces.children.push(window.children[i]);
            pieces.positions.push(window.positions[i] + start);
          }
          if (!piecesAfter(old, 0, oldEnd, pieces, -offset)) return null;
          const length = old.length - offset;
          const complete = length >= input.length;
          return new Finished(assemble(old, pieces, length, movedProps(old, start, oldEnd, offset)), complete);
        }
        if (++tries >= MAX_TRIES) break;
        // Grow the window by at least half again before the next try.
        const want = end + Math.max(256, (end - start) >> 1);
        while (next && next.from - offset < want) next = next.nextSibling;
        continue;
      }
      next = next.nextSibling;
    }
    return next ? null : toEnd();
  }

  /**
   * An edit inside a top-level bullet list: re-parses the items around it. The window starts at
   * an item whose first line the edit left alone and ends before an item that starts at the
   * margin with text after its marker, right after a line that is not blank; the window must
   * parse as one list reaching to that line.
   */
  private spliceList(input: Input, change: Change, list: SyntaxNode): PartialParse | null {
    const { old, dirtyFrom, offset } = change;
    const oldDirtyTo = change.dirtyTo! + offset;
    const listTree = list.tree;
    if (!listTree) return null;

    const start = this.itemStart(input, list, dirtyFrom);
    if (start < 0) return null;

    let next = list.childAfter(oldDirtyTo);
    if (next && next.from < oldDirtyTo) next = next.nextSibling;
    for (let tries = 0; next && tries < MAX_TRIES; next = next.nextSibling) {
      const end = next.from - offset;
      if (end - start > this.windowMax) return null;
      if (next.name !== "ListItem" || !itemBoundary(input, start, end)) continue;
      const head = input.read(end, end + 1);
      tries++;
      const window = this.inner.parse(input.read(start, end));
      const wl = window.topNode.firstChild;
      if (!wl || wl.name !== "BulletList" || wl.from !== 0 || wl.to !== end - start - 1 || wl.nextSibling || !wl.tree)
        continue;
      if (input.read(start, start + 1) !== head[0]) continue;
      const items: Pieces = { children: [], positions: [] };
      if (!piecesBefore(listTree, list.from, start, items, -list.from)) return null;
      for (let i = 0; i < wl.tree.children.length; i++) {
        items.children.push(wl.tree.children[i]);
        items.positions.push(wl.tree.positions[i] + start - list.from);
      }
      if (!piecesAfter(listTree, list.from, next.from, items, -offset - list.from)) return null;
      const newList = assemble(
        listTree,
        items,
        list.to - list.from - offset,
        listTree.propValues as Array<[NodeProp<unknown>, unknown]>,
      );
      const pieces: Pieces = { children: [], positions: [] };
      if (!piecesBefore(old, 0, list.from, pieces, 0)) return null;
      pieces.children.push(newList);
      pieces.positions.push(list.from);
      if (!piecesAfter(old, 0, list.to, pieces, -offset)) return null;
      const length = old.length - offset;
      const complete = length >= input.length;
      return new Finished(assemble(old, pieces, length, movedProps(old, start, next.from, offset)), complete);
    }
    return null;
  }

  /** The start of an item of `list` at the margin whose first line lies wholly before `pos`, or -1. */
  private itemStart(input: Input, list: SyntaxNode, pos: number): number {
    let item = list.childBefore(pos);
    for (let steps = 0; item && steps < 64; steps++, item = item.prevSibling) {
      if (item.name !== "ListItem" || pos - item.from > this.windowMax) return -1;
      const firstLine = input.read(item.from, Math.min(pos, item.from + 4096));
      if (atMargin(input, item.from) && firstLine.includes("\n")) return item.from;
    }
    return -1;
  }

  /**
   * The old tree ends in a top-level bullet list (cut short, or edited where no window closes):
   * re-parses from an item before the edit as far as allowed and keeps the list up to its last
   * item boundary, or everything when the window reaches the end of the text.
   */
  private extendList(input: Input, change: Change, list: SyntaxNode): PartialParse | null {
    const { old, dirtyFrom } = change;
    const listTree = list.tree;
    const stop = stopOf(old);
    const start = this.itemStart(input, list, dirtyFrom);
    if (!listTree || start < 0 || (stop && stop.at < start)) return null;
    const near = input.length - start <= this.stepMax;
    const window = this.inner.parse(input.read(start, near ? input.length : start + this.stepMax));
    const wl = window.topNode.firstChild;
    if (!wl || wl.name !== "BulletList" || wl.from !== 0 || !wl.tree) return null;
    let keep = wl.to;
    if (!near) {
      let b = wl.lastChild;
      while (b && !(b.name === "ListItem" && b.from > 0 && itemBoundary(input, start, start + b.from)))
        b = b.prevSibling;
      if (!b || start + b.from <= dirtyFrom) return null;
      keep = b.from;
    }
    const items: Pieces = { children: [], positions: [] };
    if (!piecesBefore(listTree, list.from, start, items, -list.from)) return null;
    if (!piecesBefore(wl.tree, start, start + keep, items, -list.from)) return null;
    const listEnd = near ? start + wl.to : start + keep - 1;
    const newList = assemble(
      listTree,
      items,
      listEnd - list.from,
      listTree.propValues as Array<[NodeProp<unknown>, unknown]>,
    );
    const pieces: Pieces = { children: [], positions: [] };
    if (!piecesBefore(old, 0, list.from, pieces, 0)) return null;
    pieces.children.push(newList);
    pieces.positions.push(list.from);
    if (near && !piecesAfter(window, 0, wl.to, pieces, start)) return null;
    const props = old.propValues.filter(([prop]) => typeof prop !== "number" && prop !== stop?.prop) as Array<
      [NodeProp<unknown>, unknown]
    >;
    return new Finished(assemble(old, pieces, near ? input.length : start + keep, props), near);
  }
}
