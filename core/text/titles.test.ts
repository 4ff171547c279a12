import { describe, expect, it } from "vitest";
import type { Note } from "../model/records";
import { countChars, displayTitle, plainLine, safeFileName, titleAndSnippet, titleAndSnippetOf } from "./index";

describe("plainLine", () => {
  it.each([
    ["done task", "- [x] 买菜", "☑ 买菜"],
    ["open task", "* [ ] 买菜", "☐ 买菜"],
    ["empty task box", "- [ ]", ""],
    ["bare marker", "3.", ""],
    ["numbered task is not recognised", "1. [ ] 买菜", "[ ] 买菜"],
    ["table row", "| a | b |", "a · b"],
    ["table row with empty cell", "| a |  | b |", "a · b"],
    ["delimiter row", "|---|:---:|", ""],
    ["thematic break of hyphens", "---", ""],
    ["thematic break of spaced asterisks", "* * *", ""],
    ["fence line", "  ```js", ""],
    ["quote with bold", "> **重要** 的事", "重要 的事"],
    ["image", "![图](x.jpg)", "图"],
    ["note link", "[文本](tb://note/abc12345)", "文本"],
    ["heading and tags", "## 周报 #工作", "周报"],
    ["heading without space is a tag", "#周报", ""],
    ["tags kept on request", "#工作 讨论", "#工作 讨论", false],
    ["bullet", "  - item", "• item"],
    ["strike and code", "~~old~~ `code`", "old code"],
    ["white space runs", "a  \t b", "a b"],
  ])("%s", (_name, line, plain, strip = true) => {
    expect(plainLine(line, strip)).toBe(plain);
  });
});

describe("titleAndSnippet", () => {
  it.each([
    ["title from the first line", "", "# 周报\n\n本周完成了三件事", { title: "周报", snippet: "本周完成了三件事" }],
    ["typed title, tag stripped", "会议", "#工作 讨论预算", { title: "会议", snippet: "讨论预算" }],
    ["typed title is trimmed, never cut", "  " + "长".repeat(300), "", { title: "长".repeat(300), snippet: "" }],
    ["derived title cut to 200", "", "长".repeat(300), { title: "长".repeat(200), snippet: "" }],
    ["text after 4,000 blank lines is not read", "", "\n".repeat(4000) + "late", { title: "", snippet: "" }],
    ["fence lines vanish, their lines count", "", "```\ncode\n```\nafter", { title: "code", snippet: "after" }],
    ["snippet joins lines with spaces", " ", "t\na\n\nb", { title: "t", snippet: "a b" }],
  ])("%s", (_name, title, content, expected) => {
    expect(titleAndSnippet(title, content)).toEqual(expected);
  });

  it("stops adding lines once the snippet is long enough, then cuts it", () => {
    const content = ["t", "x".repeat(150), "y".repeat(20), "z"].join("\n");
    expect(titleAndSnippet("", content).snippet).toBe("x".repeat(150) + " " + "y".repeat(9));
    expect(titleAndSnippet("", content, 5).snippet).toBe("xxxxx");
  });

  it("gives the display title alone and caches per record", () => {
    expect(displayTitle("", "\n\n- [ ] 买菜\n更多")).toBe("☐ 买菜");
    const note = { title: "", content: "# a\nb" } as Note;
    expect(titleAndSnippetOf(note)).toBe(titleAndSnippetOf(note));
    expect(titleAndSnippetOf(note)).toEqual({ title: "a", snippet: "b" });
  });
});

describe("safeFileName", () => {
  it.each([
    ["a/b:c", "a_b_c"],
    ["   ", "笔记"],
    ['x\\y*z?"<>|', "x_y_z_____"],
    ["tab\there  and   there", "tab_here and there"],
    ["长".repeat(100), "长".repeat(80)],
  ])("%j → %j", (text, name) => {
    expect(safeFileName(text)).toBe(name);
  });

  it("uses the given fallback", () => {
    expect(safeFileName("", "文件夹")).toBe("文件夹");
  });
});

describe("countChars agrees with what titles strip", () => {
  it("counts tag names and markdown marks", () => {
    expect(countChars("# 标题 #工作")).toBe(6);
  });
});
