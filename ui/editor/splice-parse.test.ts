import { describe, expect, it } from "vitest";
import { ensureSyntaxTree } from "@codemirror/language";
import { EditorState } from "@codemirror/state";
import { type Tree, TreeFragment } from "@lezer/common";
import { highlightTree } from "@lezer/highlight";
import { markdownClassHighlighter, visiblePart } from "./highlight";
import { markdownSupport } from "./language";
import { SpliceParser } from "./splice-parse";
import { random } from "./test-support";

const wrapped = markdownSupport().language.parser as SpliceParser;
const full = wrapped.inner;

/** Every node (nested parses included) as name:from-to. */
function nodes(tree: Tree): string[] {
  const out: string[] = [];
  tree.iterate({ enter: (n) => void out.push(`${n.name}:${n.from}-${n.to}`) });
  return out;
}

const LINES = [
  "# h\n",
  "## 标题\n",
  "\n",
  "\n\n",
  "para text *em* **b**\n",
  "- item\n",
  "- [ ] task\n",
  "  - nested\n",
  "1. one\n",
  "> quote\n",
  "```\n",
  "code\n",
  "    indented\n",
  "---\n",
  "===\n",
  "| a | b |\n",
  "|---|---|\n",
  "<div>\n",
  "<!-- c -->\n",
  "<!--\n",
  "-->\n",
  "[x]: /u\n",
  "text [x] `c`\n",
  "<script>\n",
  "</script>\n",
  "* star\n",
  "ab\n",
  "- 10\n",
];
const LIST_LINES = ["- a\n", "- 10\n", "ab\n", "ab\n", "ab\n", "  - n\n", "  ab\n"];
const RARE_LINES = [
  "    x\n",
  "* s\n",
  "-\n",
  "- \n",
  "```\n",
  "- ```\n",
  "\n",
  "> q\n",
  "# h\n",
  "1. o\n",
  "---\n",
  "- [x] t\n",
  "  ```\n",
];
const INSERTS = [
  "",
  "\n",
  "\n\n",
  "x",
  "- ",
  "* ",
  "#",
  "```",
  "> ",
  "    ",
  "---",
  "|",
  "<div>",
  "-->",
  "*",
  "[",
  "]",
  "1. ",
];

/** Parses `next` after one edit of `text` (parsed as `tree`), as the editor does. */
function reparse(parser: SpliceParser, tree: Tree, text: string, from: number, to: number, insert: string) {
  const next = text.slice(0, from) + insert + text.slice(to);
  const fragments = TreeFragment.applyChanges(TreeFragment.addTree(tree, [], tree.length < text.length), [
    { fromA: from, toA: to, fromB: from, toB: from + insert.length },
  ]);
  const parse = parser.startParse(next, fragments);
  let done: Tree | null;
  while (!(done = parse.advance()));
  return { next, tree: done, partial: parse.stoppedAt != null };
}

describe("re-parsing around an edit", () => {
  it.each([
    ["mixed blocks", 150],
    ["mixed blocks", 600],
    ["mixed blocks", 4000],
    ["one long list", 300],
    ["one long list", 2000],
  ] as const)("gives the nodes of a full parse after random edits (%s, window %i)", (kind, windowMax) => {
    const parser = new SpliceParser(full, windowMax);
    const rnd = random(windowMax + kind.length);
    const pick = <T>(a: readonly T[]) => a[Math.floor(rnd() * a.length)];
    const line = () => (kind === "mixed blocks" ? pick(LINES) : rnd() < 0.93 ? pick(LIST_LINES) : pick(RARE_LINES));
    let checked = 0;
    for (let round = 0; round < 30; round++) {
      let text = kind === "mixed blocks" ? "" : "- 0\n";
      text += Array.from({ length: (kind === "mixed blocks" ? 20 : 300) + Math.floor(rnd() * 300) }, line).join("");
      let tree = parser.parse(text);
      if (rnd() < 0.3) {
        // Now and then the old tree is a partial one, as after a parse cut short.
        const p = full.startParse(text);
        p.stopAt(Math.floor(rnd() * text.length));
        let t: Tree | null;
        while (!(t = p.advance()));
        tree = t;
      }
      for (let k = 0; k < 20; k++) {
        let from = Math.floor(rnd() * (text.length + 1));
        if (rnd() < 0.5) from = text.lastIndexOf("\n", from - 1) + 1;
        const to = Math.min(text.length, from + (rnd() < 0.5 ? 0 : Math.floor(rnd() * 8)));
        const result = reparse(parser, tree, text, from, to, pick(INSERTS));
        const want = nodes(full.parse(result.next));
        const got = nodes(result.tree);
        if (result.partial) {
          // A partial tree must agree with the full parse on everything well before its end.
          const early = (list: string[]) => list.filter((n) => Number(n.split("-").pop()) < result.tree.length - 200);
          expect(early(got)).toEqual(early(want));
        } else {
          expect(got).toEqual(want);
        }
        checked++;
        text = result.next;
        tree = result.tree;
      }
    }
    expect(checked).toBe(30 * 20);
  });

  it("joins a new list item to the list after the blank line", () => {
    const parser = new SpliceParser(full, 150);
    const text = "x\n\n" + "p\n\n".repeat(100) + "q\n\n- b\n" + "\nr\n".repeat(100);
    const at = text.indexOf("q");
    const { next, tree } = reparse(parser, parser.parse(text), text, at, at + 1, "- q");
    expect(nodes(tree)).toEqual(nodes(full.parse(next)));
    expect(nodes(tree).filter((n) => n.startsWith("BulletList"))).toHaveLength(1);
  });

  it("lets an opened fence run to the end of the text", () => {
    const parser = new SpliceParser(full, 150);
    const text = "# a\n\n" + "para\n\n".repeat(200);
    const at = text.length >> 1;
    const start = text.lastIndexOf("\n", at) + 1;
    const { next, tree } = reparse(parser, parser.parse(text), text, start, start, "```\n");
    expect(nodes(tree)).toEqual(nodes(full.parse(next)));
  });

  it.each([
    [
      "paragraphs",
      "## 标题\n\n正文 **粗体** 和 `代码` #标签 [链接](tb://note/abc)\n- [ ] 待办\n- [x] 完成\n> 引用\n\n".repeat(3000),
    ],
    ["one list", Array.from({ length: 60_000 }, (_, i) => (i % 10 === 0 ? `- ${i}` : "ab")).join("\n")],
  ])("keeps the editor's tree equal to a full parse in a long note (%s)", (_, doc) => {
    let state = EditorState.create({ doc, extensions: markdownSupport() });
    const rnd = random(7);
    for (let i = 0; i < 40; i++) {
      const pos = Math.floor(rnd() * state.doc.length);
      const insert = ["a", "\n", "", "- ", "```"][i % 5];
      const changes = [{ from: pos, to: Math.min(state.doc.length, pos + (i % 3)), insert }];
      // Now and then one transaction changes two places, one of them near the start.
      if (i % 4 === 1)
        changes.push({ from: Math.floor(rnd() * 100), to: Math.floor(rnd() * 100) + 100, insert: "- x\n" });
      state = state.update({
        changes: changes.sort((a, b) => a.from - b.from).filter((c, k, all) => k === 0 || c.from >= all[k - 1].to),
      }).state;
      const tree = ensureSyntaxTree(state, state.doc.length, 10_000)!;
      if (i % 4 === 1 || i % 8 === 7) expect(nodes(tree)).toEqual(nodes(full.parse(state.doc.toString())));
    }
  });
});

describe("highlighting the visible part", () => {
  it("marks what highlighting the whole tree marks", () => {
    const rnd = random(3);
    const text = Array.from({ length: 600 }, () => LINES[Math.floor(rnd() * LINES.length)]).join("");
    const tree = full.parse(text);
    for (let i = 0; i < 50; i++) {
      const from = Math.floor(rnd() * text.length);
      const to = Math.min(text.length, from + Math.floor(rnd() * 2000));
      const marks = (t: Tree) => {
        const out: string[] = [];
        highlightTree(t, markdownClassHighlighter, (f, e, cls) => void out.push(`${f}-${e}:${cls}`), from, to);
        return out;
      };
      expect(marks(visiblePart(tree, from, to))).toEqual(marks(tree));
    }
  });
});
