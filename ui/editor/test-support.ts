// What the editor's randomised tests share.

import { EditorSelection, type EditorState, type Transaction } from "@codemirror/state";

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
