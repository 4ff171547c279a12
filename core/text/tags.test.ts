import { describe, expect, it } from "vitest";
import { extractTags, isValidTagName, rewriteTag, tagAtCursor, TAG_NAME_MESSAGE } from "./index";

describe("extractTags", () => {
  it.each([
    ["heading is no tag", "# 标题", []],
    ["tag without space", "#标题", ["标题"]],
    ["case folds to one tag", "#Work and #work", ["work"]],
    ["bare number is no tag", "#2024", []],
    ["number with han", "#2024年", ["2024年"]],
    ["underscore start", "#_1", ["_1"]],
    ["after a letter", "a#b", []],
    ["character reference", "&#35;", []],
    ["url fragment after path", "path/#x", []],
    ["double hash", "##x", []],
    ["closing hash ends the match", "#tag#more", ["tag"]],
    ["stops at plus", "#a+b", ["a"]],
    ["forty letters give thirty", "#" + "a".repeat(40), ["a".repeat(30)]],
    ["astral letters count as one", "#" + "𠀀".repeat(31), ["𠀀".repeat(30)]],
    ["fenced block skipped", "```\n#in\n```\n#out", ["out"]],
    ["tilde fence, indented", "  ~~~js\n#in\n~~~\n#out", ["out"]],
    ["inline code skipped", "`#code` #real", ["real"]],
    ["hyphen and slash in body", "#a-b/c", ["a-b/c"]],
    ["crlf line end", "#tag\r\nx", ["tag"]],
    ["no hash at all", "plain text", []],
  ])("%s", (_name, content, tags) => {
    expect(extractTags(content)).toEqual(tags);
  });

  it("keeps the first 24 distinct tags in order of appearance", () => {
    const names = Array.from({ length: 30 }, (_, i) => `t${i}`);
    expect(extractTags(names.map((n) => "#" + n).join(" "))).toEqual(names.slice(0, 24));
  });
});

describe("rewriteTag", () => {
  it.each([
    ["line of only the tag disappears", "a\n#tmp\nb", "a\nb"],
    ["trailing tag", "buy milk #tmp", "buy milk"],
    ["leading tag", "#tmp buy", "buy"],
    ["middle tag", "a #tmp b", "a b"],
    ["ideographic space taken", "买\u3000#tmp\u3000菜", "买\u3000菜"],
    ["blank lines elsewhere stay", "a\n\n#tmp x\n", "a\n\nx\n"],
    ["other tags and case", "#TMP #tmpx", "#tmpx"],
    ["code and fences untouched", "`#tmp` #tmp\n```\n#tmp\n```", "`#tmp`\n```\n#tmp\n```"],
  ])("removes: %s", (_name, before, after) => {
    expect(rewriteTag(before, "tmp", null)).toBe(after);
  });

  it.each([
    ["closing hash kept", "#old#", "#new#"],
    ["case folded", "#Old", "#new"],
    ["line kept with neighbours", "x #old y #older", "x #new y #older"],
    ["inline code untouched", "`#old` #old", "`#old` #new"],
  ])("renames: %s", (_name, before, after) => {
    expect(rewriteTag(before, "old", "new")).toBe(after);
  });

  it("matches the tag whatever case it is given in", () => {
    expect(rewriteTag("#Old x", "OLD", "new")).toBe("#new x");
  });

  it("returns text without # unchanged", () => {
    expect(rewriteTag("no tags\n\n", "x", null)).toBe("no tags\n\n");
  });
});

describe("tagAtCursor", () => {
  it.each([
    ["after a space", "see #pro", 8, { pos: 4, prefix: "pro" }],
    ["after a letter", "see#pro", 7, null],
    ["hash alone", "#", 1, { pos: 0, prefix: "" }],
    ["mid word", "#project", 4, { pos: 0, prefix: "pro" }],
    ["no hash", "see pro", 7, null],
    ["thirty letters is too long", "#" + "a".repeat(30), 31, null],
    ["twenty-nine letters", "#" + "a".repeat(29), 30, { pos: 0, prefix: "a".repeat(29) }],
    ["han prefix", "写 #工作", 5, { pos: 2, prefix: "工作" }],
    ["cursor beyond the line", "#ab", 99, { pos: 0, prefix: "ab" }],
  ])("%s", (_name, line, p, result) => {
    expect(tagAtCursor(line, p)).toEqual(result);
  });
});

describe("isValidTagName", () => {
  it.each([
    ["工作", true],
    ["#Work", true],
    ["a-b/c_d", true],
    ["_1", true],
    ["", false],
    ["#", false],
    ["2024", false],
    ["-a", false],
    ["a b", false],
    ["a#b", false],
    ["a".repeat(30), true],
    ["a".repeat(31), false],
  ])("%j → %s", (typed, ok) => {
    expect(isValidTagName(typed)).toEqual({ ok, message: ok ? "" : TAG_NAME_MESSAGE });
  });
});
