import { describe, expect, it } from "vitest";
import { extractTags, stripNoteLinks, type Note } from "../../core/index";
import {
  bestHitsFinder,
  findNotes,
  highlightSegments,
  narrowingFinder,
  narrows,
  parseQuery,
  SCORE_TEXT,
  SCORE_TITLE,
  searchNotes,
  searchSnippet,
} from "./search";

function note(id: string, title: string, content: string, updatedAt = 0): Note {
  return {
    id,
    folderId: null,
    title,
    content,
    pinned: false,
    createdAt: 0,
    updatedAt,
    deletedAt: null,
    diaryDate: null,
    mood: 0,
    remindAt: null,
    images: [],
    tags: extractTags(content),
    chars: 0,
  };
}

const ids = (r: { hits: { note: Note; score: number; at: number }[] }) => r.hits.map((h) => [h.note.id, h.score, h.at]);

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
    [
      "#Work plan",
      [
        ["t", 160, null],
        ["c", 70, "#work we need a plan here"],
      ],
    ],
    [
      "#work",
      [
        ["w2", 60, null],
        ["c", 60, null],
        ["t", 60, null],
      ],
    ],
    [
      "#",
      [
        ["w2", 10, "#work later"],
        ["h", 10, "use # as a heading mark"],
        ["c", 10, "#work we need a plan here"],
        ["t", 10, "#work details"],
      ],
    ],
    [
      "PLAN",
      [
        ["u", 100, null],
        ["t", 100, null],
        ["c", 10, "#work we need a plan here"],
      ],
    ],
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

  const notes = [
    note("a", "Plan", "PLANET [plan](tb://note/plan-1) x", 5),
    note("b", "", "a plan for #work", 4),
    note("c", "planning", "#work", 3),
    note("d", "", "plane 的 plan", 2),
    note("e", "", "nothing", 1),
    note("g", "pl 计", "an 的计划 plan an", 0),
    note("h", "", "an then PLAN, 计划的", -1),
  ];

  it.each([
    ["typing on, backspace and tags", ["p", "pl", "pla", "plan", "plane", "plan", "plan #work", "plan #work x", "的"]],
    // The longer word starts before the shorter one inside it, or matched the title before.
    ["typing in front", ["an", "lan", "plan", "plan an"]],
    ["several words", ["pl an", "plan an", "plan an 计"]],
    ["words without case", ["计", "计划", "计划的", "的", "的计划"]],
  ])("gives what a full search gives, keystroke by keystroke: %s", (_, typed) => {
    const find = narrowingFinder();
    for (const q of typed) expect(ids(find(notes, q)), q).toEqual(ids(findNotes(notes, q)));
  });

  // The palette's finder: the best few, read only as far as needed, as a full search ranks them.
  it.each([
    ["one hit", 1, ["p", "pl", "plan", "的", "plan #work", "#work"]],
    ["a few, titles first", 3, ["p", "pl", "pla", "plan", "plan an", "plan an 计", "an", "计划", "计划的", "pl 计"]],
    ["more than there are", 10, ["p", "pl", "plan", "plane", "plan", "plan #work", "plan #work x", "x", "#"]],
  ])("the best hits agree with a full search, keystroke by keystroke: %s", (_, limit, typed) => {
    const find = bestHitsFinder(limit);
    for (const q of typed) expect(ids(find(notes, q)), q).toEqual(ids(findNotes(notes, q, limit)));
  });

  it("the best hits of notes not newest first are those of a full search", () => {
    const shuffled = [notes[3], notes[0], notes[6], notes[1]];
    expect(ids(bestHitsFinder(2)(shuffled, "plan"))).toEqual(ids(findNotes(shuffled, "plan", 2)));
  });

  it("searches another notes array whole again", () => {
    const find = narrowingFinder();
    find(notes, "plan");
    const more = [...notes, note("f", "", "planet", -2)];
    expect(ids(find(more, "plane"))).toEqual(ids(findNotes(more, "plane")));
  });
});

describe("words without case", () => {
  // Such words are found as plain substrings; a case-insensitive pattern must agree.
  const notes = [
    note("t", "会议 2024", "正文 [会议](tb://note/x-2024) 纪要", 3),
    note("l", "", "见 [计划](tb://note/plan-1) 与 2024-05 计划。", 2),
    note("e", "", "😀 表情 ½ №5 ß", 1),
  ];
  const reference = (q: string) =>
    notes
      .map((n) => {
        let score = 0;
        let at = -1;
        for (const term of q.split(" ")) {
          const re = new RegExp(term.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"), "i");
          if (n.title !== "" && re.test(n.title)) score += SCORE_TITLE;
          else {
            const found = stripNoteLinks(n.content).search(re);
            if (found < 0) return null;
            score += SCORE_TEXT;
            if (at < 0 || found < at) at = found;
          }
        }
        return [n.id, score, at] as const;
      })
      .filter((h) => h !== null)
      .sort((a, b) => b[1] - a[1]);

  it.each(["会议", "2024", "计划", "x-2024", "plan-1", "。", "😀", "½", "№5", "-05 计划", "纪要 会议"])("%j", (q) => {
    expect(ids(findNotes(notes, q))).toEqual(reference(q));
  });

  it("no character folds onto one without case", () => {
    const units = Array.from({ length: 0x10000 }, (_, c) => String.fromCharCode(c));
    const caseless = (s: string) => s.toLowerCase() === s && s.toUpperCase() === s;
    const hex = (s: string) => `\\u${s.charCodeAt(0).toString(16).padStart(4, "0")}`;
    const anyCaseless = new RegExp(`[${units.filter(caseless).map(hex).join("")}]`, "i");
    expect(units.filter((u) => !caseless(u) && anyCaseless.test(u))).toEqual([]);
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
    [
      "case-insensitive, several needles",
      "Plan the #Work",
      ["plan", "#work"],
      [
        { text: "Plan", hit: true },
        { text: " the ", hit: false },
        { text: "#Work", hit: true },
      ],
    ],
    [
      "pattern characters",
      "a+b",
      ["+"],
      [
        { text: "a", hit: false },
        { text: "+", hit: true },
        { text: "b", hit: false },
      ],
    ],
  ])("%s", (_, text, needles, segments) => {
    expect(highlightSegments(text, needles)).toEqual(segments);
  });
});
