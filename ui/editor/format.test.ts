import { describe, expect, it } from "vitest";
import { EditorSelection, EditorState } from "@codemirror/state";
import {
  insertLinkEdit,
  insertSnippetEdit,
  SNIPPETS,
  toggleHeadingEdit,
  toggleLinePrefixEdit,
  toggleWrapEdit,
  type FormatEdit,
  type LinePrefixKind,
} from "./format";

// Cases are written as text with the selection drawn in: «selected» or ‸ for a cursor.
function parse(marked: string): EditorState {
  const ranges = [];
  let doc = "";
  let anchor = -1;
  for (const ch of marked) {
    if (ch === "‸") ranges.push(EditorSelection.cursor(doc.length));
    else if (ch === "«") anchor = doc.length;
    else if (ch === "»") ranges.push(EditorSelection.range(anchor, doc.length));
    else doc += ch;
  }
  return EditorState.create({
    doc,
    selection: EditorSelection.create(ranges.length ? ranges : [EditorSelection.cursor(0)]),
    extensions: EditorState.allowMultipleSelections.of(true),
  });
}

function show(state: EditorState): string {
  let out = state.doc.toString();
  const ranges = [...state.selection.ranges].sort((a, b) => b.from - a.from);
  for (const r of ranges) {
    out = r.empty
      ? out.slice(0, r.from) + "‸" + out.slice(r.from)
      : out.slice(0, r.from) + "«" + out.slice(r.from, r.to) + "»" + out.slice(r.to);
  }
  return out;
}

function apply(marked: string, edit: (s: EditorState) => FormatEdit): string {
  const state = parse(marked);
  return show(state.update(edit(state)).state);
}

describe("toggleWrapEdit", () => {
  const bold = (s: EditorState) => toggleWrapEdit(s, "**", "**", "粗体文字");
  const italic = (s: EditorState) => toggleWrapEdit(s, "*", "*", "斜体文字");
  const code = (s: EditorState) => toggleWrapEdit(s, "`", "`", "代码");
  it.each([
    ["empty selection gets the placeholder", bold, "a‸b", "a**«粗体文字»**b"],
    ["wraps the selected text", bold, "x «word» y", "x **«word»** y"],
    ["unwraps marks inside the selection", bold, "x «**word**» y", "x «word» y"],
    ["unwraps marks around the selection", bold, "x **«word»** y", "x «word» y"],
    ["placeholder wrapped twice comes off again", bold, "**«粗体文字»**", "«粗体文字»"],
    ["italic inside bold wraps again", italic, "**«word»**", "***«word»***"],
    ["italic around a starred selection unwraps", italic, "«*x*»", "«x»"],
    ["italic around plain text unwraps", italic, "a *«x»* b", "a «x» b"],
    ["marks at the document edges are not read past", bold, "«a»**", "**«a»****"],
    ["a two-character selection of the marks alone wraps them", bold, "«**»", "**«**»**"],
    ["inline code", code, "‸", "`«代码»`"],
    ["every range is wrapped", bold, "«a» «b»", "**«a»** **«b»**"],
  ])("%s", (_name, edit, before, after) => {
    expect(apply(before, edit)).toBe(after);
  });
});

describe("toggleHeadingEdit", () => {
  it.each([
    [2, "## Title‸", "Title‸"],
    [2, "# Title‸", "## Title‸"],
    [2, "Tit‸le", "## Tit‸le"],
    [1, "###\tdeep‸", "# deep‸"],
    [1, "#‸ x", "‸x"],
    [3, "first\nsec‸ond", "first\n### sec‸ond"],
    [1, "#tag‸ text", "# #tag‸ text"],
    [1, "####### seven‸", "# ####### seven‸"],
    [2, "«## a» b", "a‸ b"],
  ])("level %i: %s → %s", (level, before, after) => {
    expect(apply(before, (s) => toggleHeadingEdit(s, level))).toBe(after);
  });
});

describe("toggleLinePrefixEdit", () => {
  it.each<[LinePrefixKind, string, string]>([
    ["number", "«a\nb\n\nc»", "«1. a\n2. b\n\n3. c»"],
    ["task", "«- a\n- b»", "«- [ ] a\n- [ ] b»"],
    ["task", "«- [ ] a\n- [x] b»", "«a\nb»"],
    ["task", "«- [x] a\nb»", "«- [ ] a\n- [ ] b»"],
    ["bullet", "- [ ] a‸", "- a‸"],
    ["bullet", "1. a‸", "- a‸"],
    ["bullet", "«- a\n* b»", "«a\nb»"],
    ["bullet", "  - nested‸", "  nested‸"],
    ["number", "«1. a\n2) b»", "«a\nb»"],
    ["number", "- x‸", "1. x‸"],
    ["quote", "«> a\nb»", "«> > a\n> b»"],
    ["quote", "«> > a\n> b»", "«> a\nb»"],
    ["quote", "  >\tx‸", "x‸"],
    ["quote", "«a\n»b", "«> a\n»b"],
    ["quote", "‸", "> ‸"],
    ["bullet", "«\n\n»", "«- \n- \n»"],
  ])("%s: %j → %j", (kind, before, after) => {
    expect(apply(before, (s) => toggleLinePrefixEdit(s, kind))).toBe(after);
  });

  it("is one change that undoes as one step", () => {
    const state = parse("«a\nb»");
    const edit = toggleLinePrefixEdit(state, "number");
    const tr = state.update(edit);
    expect(tr.changes.desc.length).toBe(state.doc.length);
    expect(tr.state.doc.toString()).toBe("1. a\n2. b");
  });
});

describe("insertSnippetEdit", () => {
  const table = SNIPPETS.table.text;
  it.each([
    ["inline at the cursor", "a‸b", "#", false, undefined, "a#‸b"],
    ["inline with a caret offset", "‸", "[[]]", false, 2, "[[‸]]"],
    ["inline replaces the selection", "«old»", "new", false, undefined, "new‸"],
    ["block on the first blank line", "‸", "---", true, undefined, "---\n\n‸"],
    ["block on a later blank line", "a\n‸", "---", true, undefined, "a\n\n---\n\n‸"],
    ["block splits a line with text", "ab‸cd", "---", true, undefined, "ab\n\n---\n\n‸cd"],
    ["table after text", "text‸", table, true, undefined, `text\n\n${table}\n\n‸`],
    ["code block puts the caret inside", "‸", SNIPPETS.codeBlock.text, true, 4, "```\n‸\n```\n\n"],
  ])("%s", (_name, before, text, asBlock, offset, after) => {
    expect(apply(before, (s) => insertSnippetEdit(s, text, asBlock, offset))).toBe(after);
  });
});

describe("insertLinkEdit", () => {
  it.each([
    ["‸", "[链接文字](«https://»)"],
    ["see «docs» here", "see [docs](«https://») here"],
  ])("%j → %j", (before, after) => {
    expect(apply(before, insertLinkEdit)).toBe(after);
  });
});
