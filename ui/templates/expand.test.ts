// Local time throughout: the run fixes the zone to Asia/Shanghai (UTC+8).
import { describe, expect, it } from "vitest";
import { BUILTIN_TEMPLATES } from "./builtins";
import { expandTemplate } from "./expand";

const body = (id: string) => BUILTIN_TEMPLATES.find((t) => t.id === id)?.body ?? "";

describe("expandTemplate", () => {
  it.each<[string, string, Date, string]>([
    ["date without padding", "{{date}}", new Date(2026, 2, 5, 9, 7), "2026年3月5日"],
    ["day key", "{{iso}}", new Date(2026, 2, 5, 9, 7), "2026-03-05"],
    ["weekday, Sunday", "{{weekday}}", new Date(2026, 2, 8), "星期日"],
    ["weekday, Thursday", "{{weekday}}", new Date(2026, 2, 5), "星期四"],
    ["time, zero-padded", "{{time}}", new Date(2026, 2, 5, 9, 7), "09:07"],
    [
      "last minute of a year",
      "{{iso}} {{date}} {{time}}",
      new Date(2025, 11, 31, 23, 59),
      "2025-12-31 2025年12月31日 23:59",
    ],
    ["first minute of a year", "{{iso}} {{weekday}} {{time}}", new Date(2026, 0, 1, 0, 0), "2026-01-01 星期四 00:00"],
    ["end of February in a leap year", "{{iso}}", new Date(2024, 1, 29, 23, 30), "2024-02-29"],
    [
      "every mark, more than once",
      "{{date}}{{date}}|{{iso}}",
      new Date(2026, 11, 19),
      "2026年12月19日2026年12月19日|2026-12-19",
    ],
    ["unknown marks stay", "{{dat}} {{ISO}}", new Date(2026, 0, 1), "{{dat}} {{ISO}}"],
    ["the first line of the week plan", body("note_week").split("\n")[0], new Date(2026, 2, 5), "# 2026年3月5日这一周"],
  ])("%s", (_name, input, t, expected) => {
    expect(expandTemplate(input, t).text).toBe(expected);
  });

  it("uses the local day, not the UTC one", () => {
    // 16:30 UTC on 31 December is 00:30 on 1 January here.
    expect(expandTemplate("{{iso}} {{time}}", new Date(Date.UTC(2025, 11, 31, 16, 30))).text).toBe("2026-01-01 00:30");
  });

  it.each<[string, string, string, number]>([
    ["no cursor: caret at the end", "ab{{iso}}", "ab2026-03-05", 12],
    ["two cursors: both gone, caret at the first", "a{{cursor}}b{{cursor}}c", "abc", 1],
    ["caret counted after the expanded text before it", "{{date}}{{cursor}}x", "2026年3月5日x", 9],
  ])("%s", (_name, input, text, caret) => {
    expect(expandTemplate(input, new Date(2026, 2, 5))).toEqual({ text, caret });
  });

  it("puts the quick idea's caret at the start of its third line", () => {
    const { text, caret } = expandTemplate(body("note_idea"), new Date(2026, 2, 5, 14, 3));
    expect(text).toBe("2026年3月5日 14:03\n\n\n\n#灵感");
    expect(caret).toBe("2026年3月5日 14:03\n\n".length);
  });
});

describe("built-in templates", () => {
  it("are the eleven, in menu order, the last five for the diary", () => {
    expect(BUILTIN_TEMPLATES.map((t) => `${t.id}:${t.name}:${t.diary ? "d" : "n"}`)).toEqual([
      "note_reading:读书笔记:n",
      "note_meeting:会议记录:n",
      "note_week:周计划:n",
      "note_todo:待办清单:n",
      "note_review:项目复盘:n",
      "note_idea:灵感速记:n",
      "diary_review:每日复盘:d",
      "diary_thanks:感恩日记:d",
      "diary_good:三件好事:d",
      "diary_morning:晨间笔记:d",
      "diary_night:晚间反思:d",
    ]);
  });

  it.each<[string, number, string]>([
    ["note_reading", 18, "# 《{{cursor}}》\n\n- 作者：\n- 开始阅读：{{iso}}\n"],
    ["note_meeting", 19, "# 会议记录 · {{date}}\n\n- 主题：{{cursor}}\n- 时间：{{date}} {{time}}\n"],
    ["note_week", 21, "# {{date}}这一周\n\n## 本周最重要的事\n\n- [ ] {{cursor}}\n\n## 周一\n\n"],
    ["note_todo", 5, "# {{cursor}}\n\n- [ ] \n- [ ] \n- [ ] \n"],
    ["note_review", 19, "# 复盘：{{cursor}}\n\n## 目标\n\n\n## 结果\n"],
    ["diary_morning", 7, "{{weekday}}早晨。\n\n此刻的心情：{{cursor}}\n"],
  ])("%s has its lines, each ending in a line feed", (id, count, start) => {
    const b = body(id);
    expect(b.startsWith(start)).toBe(true);
    expect(b.endsWith("\n")).toBe(true);
    expect(b.split("\n").length - 1).toBe(count);
  });

  it("ends the week plan with its review and one more empty line", () => {
    expect(body("note_week").endsWith("## 周末\n\n## 周末复盘\n\n\n")).toBe(true);
  });
});
