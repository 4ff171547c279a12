// What the editor's randomised tests share.

import { syntaxTree } from "@codemirror/language";
import { EditorSelection, EditorState, type Transaction } from "@codemirror/state";
import type { Decoration, DecorationSet } from "@codemirror/view";
import { expect } from "vitest";
import { markdownSupport } from "./language";
import type { Span } from "./changed-blocks";

/** A seeded pseudo-random sequence in [0, 1), so that a failing case replays. */
export function random(seed: number): () => number {
  return () => {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    return seed / 0x7fffffff;
  };
}

// Pieces that open, close or join the constructs the decorations draw.
const LINES = [
  "# 标题 #tag\n",
  "### h3\n",
  "\n",
  "正文 #工作 和 [会议](tb://note/abc-1) 还有 `#不是 [x](tb://note/c)`\n",
  "- [ ] 待办 #todo\n",
  "- [x] 完成了\n",
  "  - [X] 嵌套\n",
  "> 引用 #q\n",
  "> - [ ] 引用里的待办\n",
  "```\n",
  "#code [a](tb://note/zz)\n",
  "    缩进 #x\n",
  "---\n",
  "===\n",
  "| a | #b |\n",
  "|---|---|\n",
  "<!--\n",
  "-->\n",
  "[](tb://note/empty) #123 #a1\n",
];
const PIECES = ["\n", "[", "]", "`", "#", "> ", "```\n", "- [ ] ", "x", "](tb://note/q)", "---\n", "| c |\n", "  "];

/** A note of `lines` lines drawn from the pieces above. */
export function randomDoc(next: () => number, lines: number): string {
  return Array.from({ length: lines }, () => LINES[Math.floor(next() * LINES.length)]).join("");
}

/** A random edit (or none) with a random selection after it: one step of a randomised test. */
export function randomStep(
  state: EditorState,
  next: () => number,
): { tr: Transaction; changes: { from: number; to?: number; insert?: string } | undefined } {
  const len = state.doc.length;
  const at = Math.floor(next() * (len + 1));
  const roll = next();
  const changes =
    roll < 0.45
      ? { from: at, insert: PIECES[Math.floor(next() * PIECES.length)] }
      : roll < 0.7
        ? { from: at, to: Math.min(len, at + 1 + Math.floor(next() * 12)) }
        : roll < 0.8
          ? { from: at, insert: LINES[Math.floor(next() * LINES.length)] }
          : undefined;
  const newLen = state.update({ changes }).state.doc.length;
  const anchor = Math.floor(next() * (newLen + 1));
  const head = next() < 0.7 ? anchor : Math.floor(next() * (newLen + 1));
  return { tr: state.update({ changes, selection: EditorSelection.single(anchor, head) }), changes };
}

/**
 * Holds a redraw around each change to a full build: from a random note of 30 lines (`seed`),
 * 150 random steps, each carried by `around` and compared, as `show` lists it, with `all` of the
 * new state. Both draw the whole text.
 */
export function holdsToFullBuild<T>(
  seed: number,
  all: (state: EditorState, visible: Span[]) => T,
  around: (old: T, tr: Transaction, visible: Span[]) => T,
  show: (drawn: T) => unknown,
): void {
  const whole = (state: EditorState) => [{ from: 0, to: state.doc.length }];
  const next = random(seed);
  let state = EditorState.create({ doc: randomDoc(next, 30), extensions: [markdownSupport()] });
  let drawn = all(state, whole(state));
  for (let step = 0; step < 150; step++) {
    const { tr, changes } = randomStep(state, next);
    drawn = around(drawn, tr, whole(tr.state));
    state = tr.state;
    expect(syntaxTree(state).length).toBe(state.doc.length);
    expect(show(drawn), `step ${step}: ${JSON.stringify(changes)}`).toEqual(show(all(state, whole(state))));
  }
}

/** Decorations told apart so far, each once: a decoration is listed by the first one it equals. */
const distinct: Decoration[] = [];

/**
 * Every decoration of `set` as "from-to #n", in set order. Decorations are told apart by the
 * editor's own test (`eq`, which decides whether a redraw is needed), so two lists are equal
 * exactly when the editor would draw the two sets alike.
 */
export function listed(set: DecorationSet): string[] {
  const out: string[] = [];
  for (const c = set.iter(); c.value; c.next()) {
    const value = c.value;
    const known = distinct.findIndex((d) => d.eq(value));
    out.push(`${c.from}-${c.to} #${known >= 0 ? known : distinct.push(value) - 1}`);
  }
  return out;
}
