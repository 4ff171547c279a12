import { describe, expect, it } from "vitest";
import {
  linkedNoteIds,
  noteLinkMarkdown,
  noteLinkTargetEnd,
  noteLinkUrl,
  parseNoteLink,
  stripNoteLinks,
} from "./index";

const UUID = "3f2b8c1e-9a4d-4f6b-8e2a-1c5d7e9f0a1b";

describe("note links", () => {
  it.each([
    ["brackets become full-width", "[草稿] 计划", "[［草稿］ 计划](tb://note/n1)"],
    ["empty title gets the fallback", "  ", "[笔记](tb://note/n1)"],
    ["line feeds become spaces", "a\nb", "[a b](tb://note/n1)"],
    ["cut to 60 units", "字".repeat(100), `[${"字".repeat(60)}](tb://note/n1)`],
    ["a cut never splits an emoji", "a" + "😀".repeat(40), `[a${"😀".repeat(29)}](tb://note/n1)`],
  ])("noteLinkMarkdown: %s", (_name, label, md) => {
    expect(noteLinkMarkdown(label, "n1")).toBe(md);
  });

  it.each([
    [noteLinkUrl(UUID), UUID],
    ["tb://note/abcdefg", null],
    ["tb://note/" + "a".repeat(64), "a".repeat(64)],
    ["tb://note/" + "a".repeat(65), null],
    ["tb://note/abc_defgh", null],
    ["https://x/abcdefgh", null],
  ])("parseNoteLink(%s)", (address, id) => {
    expect(parseNoteLink(address)).toBe(id);
  });

  it.each([
    ["(tb://note/x1) rest", 0, 14],
    ["a(tb://note/x1)", 1, 15],
    ["(tb://note/x1", 0, null],
    ["(tb://note/)", 0, null],
    ["(tb://note/x_1)", 0, null],
    ["[a](tb://note/x1)", 0, null],
  ])("noteLinkTargetEnd(%j, %d)", (text, i, end) => {
    expect(noteLinkTargetEnd(text, i)).toBe(end);
  });

  it("strips links to their labels and lists linked ids once each", () => {
    const text = "见 [甲](tb://note/id-1) 和 [乙](tb://note/id-2)，再看 [甲](tb://note/id-1) 与 [网](https://x)";
    expect(stripNoteLinks(text)).toBe("见 甲 和 乙，再看 甲 与 [网](https://x)");
    expect(linkedNoteIds(text)).toEqual(["id-1", "id-2"]);
    expect(linkedNoteIds("no links")).toEqual([]);
  });
});
