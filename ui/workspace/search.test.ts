import { describe, expect, it } from "vitest";
import { extractTags, type Note } from "../../core/index";
import { findNotes, highlightSegments, narrowingFinder, narrows, parseQuery, searchNotes, searchSnippet } from "./search";

function note(id: string, title: string, content: string, updatedAt = 0): Note {
  return {
    id, folderId: null, title, content, pinned: false, createdAt: 0, updatedAt, deletedAt: null, diaryDate: null,
    mood: 0, remindAt: null, images: [], tags: extractTags(content), chars: 0,
  };
}

describe("parsing a query", () => {
  it.each([
    ["  #Work  plan ", { terms: ["plan"], tags: ["work"] }],
    ["#", { terms: ["#"], tags: [] }],
    ["a\tb\n#X#", { terms: ["a", "b"], tags: ["x#"] }],
    ["   ", { terms: [], tags: [] }],
  ])("%j", (text, parsed) => {
    expect(parseQuery(text)).toEqual(parsed);
  });
});

describe("scoring and order", () => {
  const notes = [
    note("t", "Plan for May", "#work details", 1),
    note("c", "", "#work we need a plan here", 2),
    note("u", "plan", "nothing tagged", 3),
    note("h", "", "use # as a heading mark", 4),
    note("l", "", "see [the link](tb://note/plan-0001abcd) now", 5),
    note("w2", "", "#work later", 9),
  ];
  const run = (q: string) => searchNotes(notes, q).hits.map((h) => [h.note.id, h.score, h.snippet]);

  it.each([
    ["#Work plan", [["t", 160, null], ["c", 70, "#work we need a plan here"]]],
    ["#work", [["w2", 60, null], ["c", 60, null], ["t", 60, null]]],
    ["#", [["w2", 10, "#work later"], ["h", 10, "use # as a heading mark"], ["c", 10, "#work we need a plan here"], ["t", 10, "#work details"]]],
    ["PLAN", [["u", 100, null], ["t", 100, null], ["c", 10, "#work we need a plan here"]]],
    ["plan-0001", []],
    ["link", [["l", 10, "see the link now"]]],
    ["   ", []],
    ["plan nothing", [["u", 110, "nothing tagged"]]],
  ])("%j", (q, expected) => {
    expect(run(q)).toEqual(expected);
  });

  it("cuts to the limit after ordering", () => {
    expect(searchNotes(notes, "#work", 1).hits.map((h) => h.note.id)).toEqual(["w2"]);
  });

  it("treats pattern characters literally", () => {
    const n = [note("r", "", "costs (a+b)* today")];
    expect(searchNotes(n, "(a+b)*").hits).toHaveLength(1);
    expect(searchNotes(n, ".*").hits).toHaveLength(0);
  });
});

describe("narrowing while typing", () => {
  it.each([
    ["pl", "plan", true],
    ["plan", "plan now", true],
    ["LA", "plan", false], // a match of "plan" holds "LA" too, but the rule keeps to exact pieces
    ["an", "plan", true],
    ["#work", "#work plan", true],
    ["#wor", "#work", false], // tags match whole
    ["plan", "pla", false],
    ["plan now", "plan", false],
    ["", "plan", false],
  ])("%j then %j: %s", (before, after, expected) => {
    expect(narrows(parseQuery(before), parseQuery(after))).toBe(expected);
  });

  it("gives what a full search gives, keystroke by keystroke, backspace and new notes included", () => {
    const notes = [
      note("a", "Plan", "PLANET [plan](tb://note/plan-1) x", 5),
      note("b", "", "a plan for #work", 4),
      note("c", "planning", "#work", 3),
      note("d", "", "plane 的 plan", 2),
      note("e", "", "nothing", 1),
    ];
    const find = narrowingFinder();
    const ids = (r: { hits: { note: Note; score: number; at: number }[] }) => r.hits.map((h) => [h.note.id, h.score, h.at]);
    const typed = ["p", "pl", "pla", "plan", "plane", "plan", "plan #work", "plan #work x", "的"];
    for (const q of typed) expect(ids(find(notes, q)), q).toEqual(ids(findNotes(notes, q)));
    // Another notes array (the notebook changed) is searched whole again.
    const more = [...notes, note("f", "", "planet", 0)];
    expect(ids(find(more, "plane"))).toEqual(ids(findNotes(more, "plane")));
  });
});

describe("excerpts", () => {
  const long = `${"一".repeat(40)}目标${"二".repeat(100)}`;
  it.each([
    ["short text, nothing cut", "a  b\n\nc", 0, "a b c"],
    ["cut at both ends", long, 40, `…${"一".repeat(24)}目标${"二".repeat(88)}…`],
    ["cut only behind", `目标${"二".repeat(100)}`, 0, `目标${"二".repeat(88)}…`],
  ])("%s", (_, text, at, expected) => {
    expect(searchSnippet(text, at)).toBe(expected);
  });
});

describe("highlighting", () => {
  it.each([
    ["no needles", "abc", [], [{ text: "abc", hit: false }]],
    ["empty text", "", ["a"], [{ text: "", hit: false }]],
    ["case-insensitive, several needles", "Plan the #Work", ["plan", "#work"], [
      { text: "Plan", hit: true }, { text: " the ", hit: false }, { text: "#Work", hit: true },
    ]],
    ["pattern characters", "a+b", ["+"], [{ text: "a", hit: false }, { text: "+", hit: true }, { text: "b", hit: false }]],
  ])("%s", (_, text, needles, segments) => {
    expect(highlightSegments(text, needles)).toEqual(segments);
  });
});
