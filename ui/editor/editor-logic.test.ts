import { describe, expect, it } from "vitest";
import { EditorState, Text } from "@codemirror/state";
import type { Note } from "../../core";
import { keptLines } from "./focus-dimming";
import { exceedsLimit } from "./length-limit";
import { countLabel, metaDate, statusLabel, TITLE_MAX, titleOverflows, toggleTaskAt } from "./pane-text";
import { fromStore, middleChange } from "./replace-document";
import { linkQueryAt, matchingNotes, matchingTags } from "./suggestions";

const note = (id: string, title: string, updatedAt: number, deletedAt: number | null = null) =>
  ({ id, title, content: "", updatedAt, deletedAt }) as unknown as Note;

describe("note-link suggestions", () => {
  it.each([
    ["见 [[mee", { from: 2, query: "mee" }],
    ["[[  Plan ", { from: 0, query: "plan" }],
    ["[[a]] 后", null],
    ["[x] [", null],
    ["[[" + "x".repeat(260), null],
  ])("query in %j", (line, expected) => {
    expect(linkQueryAt(line, 0, line.length)).toEqual(expected);
  });

  it("offers live notes but this one, titles containing the query, newest first, at most 8", () => {
    const notes = [
      note("self", "Meeting self", 99),
      note("gone", "Meeting gone", 98, 5),
      ...Array.from({ length: 10 }, (_, i) => note(`m${i}`, `Meeting ${i}`, i)),
      note("other", "Lunch", 50),
      note("blank", "", 1),
    ];
    expect(matchingNotes(notes, "self", "mee").map((m) => m.note.id)).toEqual([
      "m9",
      "m8",
      "m7",
      "m6",
      "m5",
      "m4",
      "m3",
      "m2",
    ]);
    expect(matchingNotes(notes, "self", "（无标题）").map((m) => m.title)).toEqual(["（无标题）"]);
  });
});

describe("tag suggestions", () => {
  const tags = [
    { tag: "work", count: 5 },
    { tag: "wo", count: 3 },
    { tag: "world", count: 2 },
    { tag: "读书", count: 1 },
  ];
  it.each([
    ["wo", ["work", "world"]],
    ["WO", ["work", "world"]],
    ["读", ["读书"]],
    ["x", []],
  ])("prefix %j", (prefix, expected) => {
    expect(matchingTags(tags, prefix).map((t) => t.tag)).toEqual(expected);
  });
});

describe("middleChange", () => {
  it.each([
    ["abc", "abc", null],
    ["abc", "abXc", { from: 2, to: 2, insert: "X" }],
    ["aaaa", "aa", { from: 2, to: 4, insert: "" }],
    ["ab", "ba", { from: 0, to: 2, insert: "ba" }],
    ["x😀y", "x😃y", { from: 2, to: 3, insert: "\u{1F603}".slice(1) }],
  ])("%j → %j", (a, b, expected) => {
    expect(middleChange(a, b)).toEqual(expected);
    if (expected) expect(a.slice(0, expected.from) + expected.insert + a.slice(expected.to)).toBe(b);
  });
});

describe("keptLines", () => {
  const doc = Text.of(["a1", "a2", "", "b1", "b2", "", "c1"]);
  it.each<[number, "line" | "paragraph", [number, number]]>([
    [doc.line(4).from, "paragraph", [4, 5]],
    [doc.line(4).from, "line", [4, 4]],
    [doc.line(3).from, "paragraph", [1, 5]],
    [doc.line(7).from, "paragraph", [7, 7]],
  ])("cursor at %i in %s mode", (head, mode, expected) => {
    expect(keptLines(doc, head, mode)).toEqual(expected);
  });
});

describe("exceedsLimit", () => {
  const state = EditorState.create({ doc: "x".repeat(10) });
  it.each([
    ["growing past the limit", { changes: { from: 0, insert: "y" } }, 10, true],
    ["growing to the limit", { changes: { from: 0, insert: "y" } }, 11, false],
    ["shrinking above the limit", { changes: { from: 0, to: 1 } }, 5, false],
    ["same length above the limit", { changes: { from: 0, to: 1, insert: "z" } }, 5, false],
    ["selection only", { selection: { anchor: 1 } }, 5, false],
    [
      "a store change growing past the limit",
      { changes: { from: 0, insert: "y" }, annotations: fromStore.of(true) },
      10,
      false,
    ],
  ])("%s", (_name, change, limit, expected) => {
    expect(exceedsLimit(state.update(change), limit)).toBe(expected);
  });
});

describe("pane labels", () => {
  it.each([
    [0, "0 字"],
    [150, "150 字 · 约 1 分钟"],
    [1000, "1000 字 · 约 3 分钟"],
  ])("count %i", (n, label) => expect(countLabel(n)).toBe(label));

  it("reads the trash before the save state", () => {
    expect(statusLabel("error", true)).toBe("在回收站里");
    expect(statusLabel("error", false)).toBe("保存失败，点此重试");
  });

  it("writes a diary day with its weekday, without zero padding", () => {
    expect(metaDate("2024-03-05", 0)).toBe("2024年3月5日 星期二");
  });

  const full = "字".repeat(TITLE_MAX);
  it.each<[string, string, number, number, string, boolean]>([
    ["a paste that fits exactly", "字".repeat(TITLE_MAX - 3), 0, 0, "abc", false],
    ["one character past the limit", "字".repeat(TITLE_MAX - 3), 0, 0, "abcd", true],
    ["a key pressed in a full title", full, TITLE_MAX, TITLE_MAX, "a", true],
    ["a full title typed over by as much as is selected", full, 10, 12, "ab", false],
    ["line breaks count as the spaces they become", full.slice(2), 0, 0, "a\r\nb", true],
  ])("title input: %s", (_name, title, from, to, inserted, over) => {
    expect(titleOverflows(title, from, to, inserted)).toBe(over);
  });

  it.each([
    ["- [ ] a\nb", 0, "- [x] a\nb"],
    ["b\n  3) [X]rest", 1, "b\n  3) [ ]rest"],
    ["- a", 0, null],
    ["- [ ] a", 4, null],
  ])("toggleTaskAt(%j, %i)", (text, line, expected) => {
    expect(toggleTaskAt(text, line)).toBe(expected);
  });
});
