import { describe, expect, it } from "vitest";
import { syntaxTree } from "@codemirror/language";
import { EditorSelection, EditorState } from "@codemirror/state";
import type { DecorationSet } from "@codemirror/view";
import { buildAll, type Built, rebuildAround } from "./decorations";
import { markdownSupport } from "./language";
import { TaskBoxWidget } from "./task-box";
import { random } from "./test-support";

/** Every decoration as "from-to what", in set order. */
function listed(set: DecorationSet): string[] {
  const out: string[] = [];
  for (const c = set.iter(); c.value; c.next()) {
    const spec = c.value.spec as { class?: string; attributes?: object; widget?: unknown };
    const widget = spec.widget instanceof TaskBoxWidget ? `box ${spec.widget.checked} ${spec.widget.task}` : "";
    out.push(`${c.from}-${c.to} ${spec.class ?? ""} ${widget} ${JSON.stringify(spec.attributes ?? {})}`);
  }
  return out;
}

const shown = (b: Built) => ({ decorations: listed(b.decorations), atomic: listed(b.atomic) });
const whole = (state: EditorState) => [{ from: 0, to: state.doc.length }];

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

function randomDoc(next: () => number, lines: number): string {
  return Array.from({ length: lines }, () => LINES[Math.floor(next() * LINES.length)]).join("");
}

describe("decorations redrawn around an edit", () => {
  it.each([1, 2, 3, 4, 5, 6, 7, 8])("match a full build after random edits and cursor moves (seed %i)", (seed) => {
    const next = random(seed);
    let state = EditorState.create({ doc: randomDoc(next, 30), extensions: [markdownSupport()] });
    let built = buildAll(state, whole(state));
    for (let step = 0; step < 150; step++) {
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
      const tr = state.update({ changes, selection: EditorSelection.single(anchor, head) });
      built = rebuildAround(built, tr, whole(tr.state));
      state = tr.state;
      expect(syntaxTree(state).length).toBe(state.doc.length);
      expect(shown(built), `step ${step}: ${JSON.stringify(changes)}`).toEqual(shown(buildAll(state, whole(state))));
    }
  });
});
