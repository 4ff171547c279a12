// The templates that ship with the program, in the order of the menus and the settings list.

import type { BuiltInTemplate } from "../app/slots";

const lines = (...rows: string[]) => rows.map((r) => `${r}\n`).join("");
const repeat = (row: string, n: number) => Array.from({ length: n }, () => row);

const WEEK_DAYS = ["## 周一", "## 周二", "## 周三", "## 周四", "## 周五", "## 周末", "## 周末复盘"];

export const BUILTIN_TEMPLATES: readonly BuiltInTemplate[] = [
  {
    id: "note_reading",
    name: "读书笔记",
    diary: false,
    body: lines("# 《{{cursor}}》", "", "- 作者：", "- 开始阅读：{{iso}}", "", "## 一句话总结", "", "", "## 摘录", "", "> ", "", "## 我的思考", "", "", "## 接下来", "", "- [ ] "),
  },
  {
    id: "note_meeting",
    name: "会议记录",
    diary: false,
    body: lines(
      "# 会议记录 · {{date}}",
      "",
      "- 主题：{{cursor}}",
      "- 时间：{{date}} {{time}}",
      "- 参与人：",
      "",
      "## 议程",
      "",
      "1. ",
      "",
      "## 讨论要点",
      "",
      "",
      "## 决议",
      "",
      "",
      "## 待办",
      "",
      "- [ ] ",
    ),
  },
  {
    id: "note_week",
    name: "周计划",
    diary: false,
    body: lines("# {{date}}这一周", "", "## 本周最重要的事", "", "- [ ] {{cursor}}", "", ...WEEK_DAYS.flatMap((h) => [h, ""]), ""),
  },
  { id: "note_todo", name: "待办清单", diary: false, body: lines("# {{cursor}}", "", ...repeat("- [ ] ", 3)) },
  {
    id: "note_review",
    name: "项目复盘",
    diary: false,
    body: lines("# 复盘：{{cursor}}", "", "## 目标", "", "", "## 结果", "", "", "## 做得好的", "", "- ", "", "## 可以更好的", "", "- ", "", "## 下一步", "", "- [ ] "),
  },
  { id: "note_idea", name: "灵感速记", diary: false, body: `${lines("{{date}} {{time}}", "", "{{cursor}}", "")}#灵感` },
  {
    id: "diary_review",
    name: "每日复盘",
    diary: true,
    body: lines("## 今天发生了什么", "", "{{cursor}}", "", "## 今天的收获", "", "", "## 明天想做的事", "", "- [ ] "),
  },
  { id: "diary_thanks", name: "感恩日记", diary: true, body: lines("今天我想感谢的三件事：", "", "1. {{cursor}}", "2. ", "3. ") },
  { id: "diary_good", name: "三件好事", diary: true, body: lines("今天发生的三件好事，和它们为什么发生：", "", "1. {{cursor}}", "", "2. ", "", "3. ") },
  {
    id: "diary_morning",
    name: "晨间笔记",
    diary: true,
    body: lines("{{weekday}}早晨。", "", "此刻的心情：{{cursor}}", "", "今天最重要的一件事：", "", "今天想对自己说："),
  },
  {
    id: "diary_night",
    name: "晚间反思",
    diary: true,
    body: lines("今天最开心的时刻：{{cursor}}", "", "今天最难的时刻：", "", "如果重来一次，我会：", "", "明天，我希望："),
  },
];
