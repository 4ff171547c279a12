import { describe, expect, it, vi } from "vitest";
import { deriveIndex, extractTags, type Folder, type Note } from "../../core/index";
import { bestHitsFinder, findNotes, narrowingFinder } from "../workspace/search";
import { AppStore } from "../app/app-store";
import { DEFAULT_SETTINGS } from "../app/settings";
import type { PaletteCommand } from "../app/slots";
import { commandList, contributedIn, SEARCH_LIMIT, shownItems, type CommandFacts, type Finder } from "./items";

function note(id: string, title: string, content: string, updatedAt: number, extra: Partial<Note> = {}): Note {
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
    ...extra,
  };
}
function folder(id: string, name: string, parentId: string | null = null): Folder {
  return { id, parentId, name, createdAt: 0, updatedAt: 0, deletedAt: null };
}

const NOTES = [
  note("n1", "周会记录", "讨论了设置页的改版 #工作", 10),
  note("n2", "Reading list", "books about design #reading", 20),
  note("n3", "", "今天的日记很短", 30, { diaryDate: "2026-12-20" }),
  note("n4", "设置备忘", "字号和主题", 5),
  note("n5", "Plan", "#work plan for may", 40),
  note("n6", "杂记一", "随手", 1),
  note("n7", "杂记二", "随手", 2),
  note("n8", "杂记三", "随手", 3),
  note("n9", "杂记四", "随手 #work", 4),
  note("gone", "设置 回收", "已删除 #work", 50, { deletedAt: 60 }),
];
const FOLDERS = [folder("f1", "工作"), folder("f2", "项目", "f1"), folder("f3", "Archive")];
const BUILT_INS = [
  { id: "daily", name: "每日复盘", body: "今天：", diary: true },
  { id: "meeting", name: "会议纪要", body: "## 议题", diary: false },
  { id: "weekly", name: "周报", body: "## 本周", diary: false },
  { id: "reading", name: "读书笔记", body: "## 书名", diary: false },
  { id: "travel", name: "旅行计划", body: "## 行程", diary: false },
];

const syncTab = vi.fn();
const syncNow = vi.fn();

function facts(over: Partial<CommandFacts> = {}): CommandFacts {
  const map = new Map(NOTES.map((n) => [n.id, n]));
  return {
    index: deriveIndex(map, new Map(FOLDERS.map((f) => [f.id, f]))),
    builtIns: BUILT_INS,
    userTemplates: [{ id: "u1", name: "读书日记", content: "读了：", diary: false }],
    // Registered before the settings ones: each goes where it asks, whatever the order.
    contributed: [
      { id: "c:export", label: "导出全部笔记", hint: "Markdown 压缩包", icon: "export", run: () => {} },
      { id: "c:sync", label: "云同步：账号与设备", icon: "cloud", place: "settings", run: syncTab },
      { id: "c:syncnow", label: "立即同步", icon: "restore", place: "settings", run: syncNow },
    ],
    newNote: vi.fn(),
    showScope: vi.fn(),
    setMode: vi.fn(),
    startFromTemplate: vi.fn(),
    todayDiary: vi.fn(),
    openSettings: vi.fn(),
    ...over,
  };
}

const HOME = ["c:new", "c:diary", "n:all", "n:diary", "n:todo", "n:trash", "c:settings", "c:sync"];
const plainFind: Finder = (notes, q) => findNotes(notes, q);
// The palette hands the notes over newest first.
const newestFirst = (notes: readonly Note[]) => [...notes].sort((a, b) => b.updatedAt - a.updatedAt);
const shownIds = (q: string, f = facts(), find = plainFind) =>
  shownItems(commandList(f), newestFirst(f.index.live), q, find, () => {}, 100).items.map((i) => i.id);

describe("the command list", () => {
  it("keeps its fixed order: commands, contributed ones, folders depth first, tags, templates", () => {
    const items = commandList(facts());
    expect(items.map((i) => i.id)).toEqual([
      ...HOME,
      "c:syncnow",
      "c:light",
      "c:dark",
      "c:system",
      "c:export",
      "f:f1",
      "f:f2",
      "f:f3",
      "t:work",
      "t:工作",
      "t:reading",
      "tpl:daily",
      "tpl:meeting",
      "tpl:weekly",
      "tpl:reading",
      "tpl:travel",
      "tpl:u1",
    ]);
    const byId = new Map(items.map((i) => [i.id, i]));
    expect(byId.get("f:f2")).toMatchObject({ label: "工作 / 项目", hint: "文件夹" });
    expect(byId.get("t:work")).toMatchObject({ label: "#work", hint: "2 篇" });
    expect(byId.get("n:todo")?.hint).toBe("0 项未完成");
    expect(byId.get("tpl:daily")).toMatchObject({ label: "写日记：每日复盘", hint: "模板" });
    expect(byId.get("tpl:u1")).toMatchObject({ label: "新建：读书日记", hint: "我的模板" });
    expect(byId.get("c:sync")?.label).toBe("云同步：账号与设备");
  });

  it("leaves out what the notebook lacks: no diary or settings feature, no contributed commands", () => {
    const out = commandList(facts({ todayDiary: null, openSettings: null, contributed: [] })).map((i) => i.id);
    expect(out.slice(0, 6)).toEqual(["c:new", "n:all", "n:diary", "n:todo", "n:trash", "c:light"]);
    expect(out).not.toContain("c:settings");
  });

  it("lists a contributed command by the state: left out, or labelled for it", () => {
    const state = new AppStore(DEFAULT_SETTINGS).get();
    const signedIn = { ...state, sync: { ...state.sync, signedIn: true } };
    const commands: PaletteCommand[] = [
      { id: "c:a", label: "总在", icon: "cloud", run: () => {} },
      { id: "c:b", label: (s) => (s.sync.signedIn ? "已登录" : "未登录"), icon: "cloud", run: () => {} },
      { id: "c:c", label: "登录后", icon: "cloud", when: (s) => s.sync.signedIn, run: () => {} },
    ];
    const listed = (s: typeof state) => contributedIn(commands, s).map((c) => [c.command.id, c.label]);
    expect(listed(state)).toEqual([
      ["c:a", "总在"],
      ["c:b", "未登录"],
    ]);
    expect(listed(signedIn)).toEqual([
      ["c:a", "总在"],
      ["c:b", "已登录"],
      ["c:c", "登录后"],
    ]);
  });

  it("runs each command's own action", () => {
    const f = facts();
    const byId = new Map(commandList(f).map((i) => [i.id, i]));
    for (const id of ["c:new", "c:diary", "c:dark", "f:f2", "t:工作", "tpl:u1", "tpl:daily", "c:sync", "c:syncnow"])
      byId.get(id)?.run();
    expect(f.newNote).toHaveBeenCalledOnce();
    expect(f.todayDiary).toHaveBeenCalledOnce();
    expect(f.setMode).toHaveBeenCalledWith("dark");
    expect(f.showScope).toHaveBeenNthCalledWith(1, { kind: "folder", id: "f2" });
    expect(f.showScope).toHaveBeenNthCalledWith(2, { kind: "tag", tag: "工作" });
    expect(f.startFromTemplate).toHaveBeenNthCalledWith(1, "读了：", false);
    expect(f.startFromTemplate).toHaveBeenNthCalledWith(2, "今天：", true);
    expect(syncTab).toHaveBeenCalledOnce();
    expect(syncNow).toHaveBeenCalledOnce();
  });
});

describe("matching and ranking", () => {
  it.each([
    ["", [...HOME, "r:n5", "r:n3", "r:n2", "r:n1", "r:n4", "r:n9", "r:n8", "r:n7"]],
    ["   ", [...HOME, "r:n5", "r:n3", "r:n2", "r:n1", "r:n4", "r:n9", "r:n8", "r:n7"]],
    // The command first, then title matches above text matches; the trashed note never.
    ["设置", ["c:settings", "s:n4", "s:n1"]],
    // Diary commands and diary templates before the entry that mentions the word.
    ["日记", ["c:diary", "n:diary", "tpl:daily", "tpl:u1", "s:n3"]],
    ["#work", ["t:work", "s:n5", "s:n9"]],
    ["#工作", ["t:工作", "s:n1"]],
    ["#", ["t:work", "t:工作", "t:reading", "s:n5", "s:n2", "s:n1", "s:n9"]],
    ["项目", ["f:f2"]],
    ["工作", ["f:f1", "f:f2", "t:工作", "s:n1"]],
    ["READ", ["t:reading", "s:n2"]],
    ["archive", ["f:f3"]],
    // Only the first five matching commands, in list order.
    ["新建", ["c:new", "tpl:meeting", "tpl:weekly", "tpl:reading", "tpl:travel"]],
    ["导出", ["c:export"]],
    ["同步", ["c:sync", "c:syncnow"]],
    // Hints and ids are not matched.
    ["文件夹", []],
    ["c:new", []],
    ["#work plan", ["s:n5"]],
    ["没有这个词", []],
  ])("%j", (query, ids) => {
    expect(shownIds(query)).toEqual(ids);
  });

  it.each([
    ["narrowing", narrowingFinder],
    ["best hits", () => bestHitsFinder(SEARCH_LIMIT)],
  ] as const)("shows the same items when typing on narrows the search: %s finder", (_, finder) => {
    const find = finder();
    const f = facts();
    const newest = newestFirst(f.index.live);
    const shown = (q: string) => shownItems(commandList(f), newest, q, find, () => {}, 100).items.map((i) => i.id);
    for (const q of ["设", "设置", "工", "工作", "#", "#w", "#work", "#work p", "#work plan"])
      expect(shown(q), q).toEqual(shownIds(q));
  });

  it("never shows 立即同步 for an empty query, even without the settings feature", () => {
    expect(shownIds("", facts({ openSettings: null }))).not.toContain("c:syncnow");
  });

  it("highlights the terms and tags, and opens the hit's note", () => {
    const open = vi.fn();
    const f = facts();
    const shown = shownItems(commandList(f), f.index.live, "#work plan", plainFind, open, 100);
    expect(shown.needles).toEqual(["plan", "#work"]);
    expect(shown.items[0]).toMatchObject({ label: "Plan", note: NOTES[4], snippet: null });
    shown.items[0].run();
    expect(open).toHaveBeenCalledWith("n5");
    expect(shownItems(commandList(f), f.index.live, "改版", plainFind, open, 100).items[0]).toMatchObject({
      id: "s:n1",
      snippet: "讨论了设置页的改版 #工作",
    });
  });

  it("shows at most 30 search hits, best first", () => {
    const many = Array.from({ length: 45 }, (_, i) => note(`m${i}`, i === 0 ? "灯塔" : "", "灯塔的光", i));
    const shown = shownItems([], many, "灯塔", plainFind, () => {}, 100).items.map((i) => i.id);
    expect(shown).toHaveLength(30);
    expect(shown.slice(0, 3)).toEqual(["s:m0", "s:m44", "s:m43"]);
  });
});
