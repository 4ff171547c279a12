import { describe, expect, it } from "vitest";
import { frontMatter, parseFrontMatter } from "./front-matter";
import { note, python } from "./test-support";

// Each value comes back as JSON: times as ms since the epoch, dates as their day key.
const YAML_BACK = `
import datetime, json, sys, yaml
def plain(v):
    if isinstance(v, datetime.datetime):
        if v.tzinfo is None: v = v.replace(tzinfo=datetime.timezone.utc)
        return round(v.timestamp() * 1000)
    if isinstance(v, datetime.date): return v.isoformat()
    return v
out = []
for text in json.load(sys.stdin):
    block = text.split("---\\n")[1]
    out.append({k: plain(v) for k, v in yaml.safe_load(block).items()})
print(json.dumps(out))
`;

const TITLES = [
  "周报",
  'He said "hi" \\ back',
  "tab\there\nand a new line",
  "emoji 😀 and 　 ideographic space",
  "  untrimmed  ",
  "#tag: not a key",
  "- a list?",
  "null",
  "true",
  "123",
  "\u007f\u0085\u009f del and C1",
  "\u2028 line separator",
];

describe("frontMatter", () => {
  it("writes the fields that apply, in order, with JSON-quoted titles and 24-character UTC times", () => {
    expect(frontMatter(note({ title: "周报" }))).toBe(
      '---\ntitle: "周报"\ncreated: 2024-05-01T08:30:00.000Z\nupdated: 2024-05-02T09:15:01.007Z\n---\n',
    );
    expect(frontMatter(note({ title: "   ", pinned: true, mood: 4, diaryDate: "2024-05-01" }))).toBe(
      "---\ncreated: 2024-05-01T08:30:00.000Z\nupdated: 2024-05-02T09:15:01.007Z\npinned: true\nmood: 4\ndiary: 2024-05-01\n---\n",
    );
  });

  it("is read back by PyYAML with the same title, times, pin, mood and day", () => {
    const notes = TITLES.map((title, i) =>
      note({
        title,
        pinned: i % 2 === 0,
        mood: i % 6,
        diaryDate: i % 3 ? null : "2024-05-01",
        createdAt: Date.UTC(1975, 0, 1) + i,
      }),
    );
    const want = notes.map((n) => ({
      title: n.title,
      created: n.createdAt,
      updated: n.updatedAt,
      ...(n.pinned ? { pinned: true } : {}),
      ...(n.mood > 0 ? { mood: n.mood } : {}),
      ...(n.diaryDate ? { diary: n.diaryDate } : {}),
    }));
    const got = JSON.parse(python(YAML_BACK, [], JSON.stringify(notes.map(frontMatter))));
    expect(got).toEqual(want);
  });

  it("is read back by our own reader with the same fields", () => {
    for (const title of TITLES) {
      const n = note({ title, pinned: true, mood: 5, diaryDate: "2024-05-01" });
      expect(parseFrontMatter(frontMatter(n) + "body")).toEqual({
        title,
        created: n.createdAt,
        updated: n.updatedAt,
        pinned: true,
        mood: 5,
        diary: "2024-05-01",
        body: "body",
      });
    }
  });
});

describe("parseFrontMatter", () => {
  const none = { title: null, created: null, updated: null, pinned: false, mood: 0, diary: null };
  it.each([
    ["no block", "just text", { ...none, body: "just text" }],
    [
      "a BOM, CRLF and trailing blanks on the fences",
      "\ufeff--- \r\ntitle: x\r\n---\t\r\nbody\r\n",
      { ...none, title: "x", body: "body\r\n" },
    ],
    [
      "a block of unknown keys stays in the body",
      "---\nauthor: me\n---\nbody",
      { ...none, body: "---\nauthor: me\n---\nbody" },
    ],
    ["a block closed by the end of the text", "---\npinned: true\n---", { ...none, pinned: true, body: "" }],
    ["an unclosed block is body", "---\ntitle: x\nbody", { ...none, body: "---\ntitle: x\nbody" }],
    [
      "a closing line with text after the fence does not close",
      "---\ntitle: x\n----\n---\nb",
      { ...none, title: "x", body: "b" },
    ],
    [
      "bad quoting drops the quotes; a later key wins",
      '---\ntitle: "a\\q"\ntitle: "b"c"\n---\n',
      { ...none, title: 'b"c', body: "" },
    ],
    ["unquoted values are trimmed", "---\ntitle:    spaced out   \n---\n", { ...none, title: "spaced out", body: "" }],
    ["moods are read as integers and clamped", "---\nmood: 9\n---\n", { ...none, mood: 5, body: "" }],
    ["an unreadable mood is 0", "---\nmood: lots\n---\n", { ...none, body: "" }],
    ["pinned is true only for the word true", "---\npinned: yes\n---\n", { ...none, body: "" }],
    ["a diary value of the wrong shape is none", "---\ndiary: 2024-5-1\n---\n", { ...none, body: "" }],
    [
      "bad times are dropped, good ones kept",
      "---\ncreated: soon\nupdated: 2024-05-01T08:30:00.000Z\n---\n",
      { ...none, updated: Date.UTC(2024, 4, 1, 8, 30), body: "" },
    ],
    [
      "keys with digits or dashes are not keys",
      "---\ntitle2: x\nup-dated: y\nmood: 2\n---\n",
      { ...none, mood: 2, body: "" },
    ],
  ])("%s", (_, input, want) => {
    expect(parseFrontMatter(input)).toEqual(want);
  });
});
