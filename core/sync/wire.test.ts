import { describe, expect, it } from "vitest";
import {
  WIRE_TIME_MAX,
  blobBodyText,
  parseChange,
  parseLiveMessage,
  parsePushResult,
  pushBodyText,
  setParseWarn,
  toBase64,
  wireCount,
  wireText,
  wireTime,
  wireTimeOrNull,
} from "./wire";

const note = {
  folder_id: "f1",
  title: "T",
  content: "C",
  pinned: true,
  diary_date: null,
  mood: 3,
  created_at: 1,
  updated_at: 2,
  deleted_at: null,
  remind_at: 5,
  images: [{ id: "i", hash: "h", w: 3, h: 4, sort: 0, created_at: 9 }],
};

describe("parseChange", () => {
  const ignored: Array<[string, unknown]> = [
    ["not an object", 42],
    ["null", null],
    ["no id", { type: "note", rev: 1, seq: 1, deleted: false, body: note }],
    ["empty id", { type: "note", id: "", body: note }],
    ["numeric id", { type: "note", id: 7, body: note }],
    ["unknown type", { type: "tag", id: "x", body: {} }],
    ["body null", { type: "note", id: "n1", rev: 1, seq: 1, deleted: false, body: null }],
    ["body array", { type: "folder", id: "f1", rev: 1, seq: 1, body: [] }],
    ["body text", { type: "profile", id: "profile", body: "{}" }],
  ];
  it.each(ignored)("ignores %s", (_n, raw) => expect(parseChange(raw)).toBeNull());

  it("a deletion needs no readable body", () => {
    expect(parseChange({ type: "note", id: "n1", rev: 4, seq: 9, deleted: true, body: "garbage" })).toEqual({
      type: "note",
      id: "n1",
      rev: 4,
      seq: 9,
      deleted: true,
    });
  });

  it("reads a well-formed note unchanged", () => {
    expect(parseChange({ type: "note", id: "n1", rev: 2, seq: 3, deleted: false, body: note })).toEqual({
      type: "note",
      id: "n1",
      rev: 2,
      seq: 3,
      deleted: false,
      note,
    });
  });

  it("coerces each mistyped note field to its neutral value", () => {
    const c = parseChange({
      type: "note",
      id: "n1",
      rev: "2",
      seq: 3,
      body: {
        folder_id: 5,
        title: 1,
        content: null,
        pinned: "true",
        diary_date: 20240101,
        mood: "3",
        created_at: "1",
        updated_at: Infinity,
        deleted_at: "x",
        remind_at: NaN,
        images: [7, null, { id: 1, hash: 2, w: "3", h: null, sort: "a", created_at: {} }],
      },
    });
    expect(c).toEqual({
      type: "note",
      id: "n1",
      rev: 0,
      seq: 3,
      deleted: false,
      note: {
        folder_id: null,
        title: "",
        content: "",
        pinned: false,
        diary_date: null,
        mood: 0,
        created_at: 0,
        updated_at: 0,
        deleted_at: null,
        remind_at: null,
        images: [{ id: "", hash: "", w: 0, h: 0, sort: 0, created_at: 0 }],
      },
    });
    expect(parseChange({ type: "note", id: "n2", body: { images: "many" } })).toMatchObject({ note: { images: [] } });
  });

  it("coerces folder and profile fields", () => {
    expect(
      parseChange({
        type: "folder",
        id: "f",
        rev: 1,
        seq: 1,
        body: { parent_id: 3, name: null, created_at: 4, updated_at: "5", deleted_at: 6 },
      }),
    ).toMatchObject({
      folder: { parent_id: null, name: "", created_at: 4, updated_at: 0, deleted_at: 6 },
    });
    expect(
      parseChange({
        type: "profile",
        id: "profile",
        rev: 1,
        seq: 1,
        body: {
          phrases: ["a", 3, "b"],
          templates: [1, { id: "t1", name: 2, content: "c", diary: 1 }],
          daily_goal: "9",
        },
      }),
    ).toMatchObject({
      profile: { phrases: ["a", "b"], templates: [{ id: "t1", name: "", content: "c", diary: false }], daily_goal: 0 },
    });
    expect(parseChange({ type: "profile", id: "profile", body: { phrases: "a" } })).toMatchObject({
      profile: { phrases: [], templates: [], daily_goal: 0 },
    });
  });

  it("a body that throws while being read is ignored with a console line", () => {
    const lines: string[] = [];
    setParseWarn((m) => lines.push(m));
    const hostile = {
      get title(): string {
        throw new Error("no");
      },
    };
    expect(parseChange({ type: "note", id: "n9", body: hostile })).toBeNull();
    expect(lines).toEqual(["忽略解不出的 note/n9"]);
    setParseWarn((m) => console.warn(m));
  });
});

describe("request body assembly", () => {
  it("push: epoch first, change texts inserted verbatim", () => {
    expect(pushBodyText("e1", ['{"op_id":"a"}', '{"op_id":"b"}'])).toBe(
      '{"epoch":"e1","changes":[{"op_id":"a"},{"op_id":"b"}]}',
    );
    expect(pushBodyText('q"x', [])).toBe('{"epoch":"q\\"x","changes":[]}');
  });
  it("blob upload: hash, mime as JSON, data", () => {
    expect(blobBodyText("ab", 'image/"png', "AAA=")).toBe('{"hash":"ab","mime":"image/\\"png","data":"AAA="}');
  });
  it("Base64 with padding, also across chunk boundaries", () => {
    expect(toBase64(new Uint8Array([]))).toBe("");
    expect(toBase64(new TextEncoder().encode("ab"))).toBe("YWI=");
    const big = new Uint8Array(300_001).map((_, i) => (i * 7) & 255);
    expect(toBase64(big)).toBe(Buffer.from(big).toString("base64"));
  });
});

describe("what is sent", () => {
  it.each([
    ["a pair stays", "a😀b", "a😀b"],
    ["a lone high half", "a\uD83Db", "a\uFFFDb"],
    ["a lone low half", "\uDE00ab", "\uFFFDab"],
    ["a high half at the end", "ab\uD83D", "ab\uFFFD"],
    ["two high halves then a low one", "\uD83D\uD83D\uDE00", "\uFFFD😀"],
  ])("text: %s", (_label, text, sent) => {
    expect(wireText(text)).toBe(sent);
    expect(() => encodeURIComponent(wireText(text))).not.toThrow();
  });

  it.each([
    ["a time", 1_700_000_000_000.7, 5, 1_700_000_000_000],
    ["infinity", Infinity, 5, 5],
    ["not a number", NaN, 5, 5],
    ["beyond any date", 1e300, 5, WIRE_TIME_MAX],
    ["before 1970", -1e300, 5, 0],
  ])("time: %s", (_label, v, fallback, sent) => {
    expect(wireTime(v, fallback)).toBe(sent);
  });

  it("optional times and counts", () => {
    expect(wireTimeOrNull(null, 7)).toBeNull();
    expect(wireTimeOrNull(NaN, 7)).toBe(7);
    expect(wireTimeOrNull(-Infinity, null)).toBeNull();
    expect([NaN, -3, 2.9, 1e400].map(wireCount)).toEqual([0, 0, 2, 0]);
  });
});

describe("parsePushResult", () => {
  it.each([
    ["ok", { op_id: "o", status: "ok", rev: 3, seq: 9 }, { opId: "o", status: "ok", rev: 3, seq: 9 }],
    [
      "ok with an unreadable rev",
      { op_id: "o", status: "ok", rev: "3", seq: Infinity },
      { opId: "o", status: "ok", rev: null, seq: null },
    ],
    [
      "rejected with a reason",
      { op_id: "o", status: "rejected", reason: "invalid_id" },
      { status: "rejected", reason: "invalid_id" },
    ],
    [
      "rejected without one",
      { op_id: "o", status: "rejected", reason: "" },
      { status: "rejected", reason: "rejected" },
    ],
    ["a status never heard of", { op_id: "o", status: "later" }, { status: "unknown" }],
    ["no op_id", { status: "ok", rev: 1 }, { opId: null, status: "ok" }],
  ])("%s", (_label, raw, expected) => {
    expect(parsePushResult(raw)).toMatchObject(expected);
  });

  it("merged carries the object and its body read as a profile; a non-object is no result", () => {
    const r = parsePushResult({
      op_id: "o",
      status: "merged",
      type: "note",
      id: "n1",
      rev: 4,
      seq: 7,
      deleted: false,
      body: note,
    });
    expect(r).toMatchObject({ status: "merged", rev: 4, change: { type: "note", id: "n1", note: { title: "T" } } });
    const p = parsePushResult({
      op_id: "o",
      status: "merged",
      type: "profile",
      id: "profile",
      body: { phrases: ["a", 1], daily_goal: 3 },
    });
    expect(p).toMatchObject({ status: "merged", profile: { phrases: ["a"], templates: [], daily_goal: 3 } });
    expect(parsePushResult({ op_id: "o", status: "merged", body: null })).toMatchObject({
      change: null,
      profile: null,
    });
    for (const raw of [null, "ok", [1]]) expect(parsePushResult(raw)).toBeNull();
  });
});

describe("parseLiveMessage", () => {
  it.each([
    ['{"t":"seq","seq":5}', { t: "seq" }],
    ['{"t":"hello","head_seq":12}', { t: "hello", headSeq: 12 }],
    ['{"t":"revoked"}', { t: "revoked" }],
    ['{"t":"hello","head_seq":"9"}', null],
    ['{"t":"other"}', null],
    ["pong", null],
    ["not json", null],
    ["[]", null],
  ])("%s", (data, expected) => {
    expect(parseLiveMessage(data)).toEqual(expected);
  });

  it("a frame that is no text is nothing", () => {
    expect(parseLiveMessage(new Uint8Array([1, 2]))).toBeNull();
  });
});
