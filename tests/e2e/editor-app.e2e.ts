// Writing in the real app: decorations while typing, the toolbar, both completions, task boxes,
// autosave and its ceiling, a new note becoming a stored one, and closing the page right after
// the last keystroke.
import { expect, test, type Page } from "@playwright/test";
import { noteContent, openWorkspace, seed } from "./workspace-helpers";

const NOTES = [
  { id: "n-week-0001", title: "周报", content: "## 本周\n\n- [ ] 买牛奶 #生活\n\n正文", age: 1 },
  { id: "n-meet-0001", title: "会议纪要", content: "讨论 #工作", age: 2 },
  { id: "n-meet-0002", title: "会议安排", content: "#工作 #生活", age: 3 },
];

async function openNote(page: Page, id: string) {
  await page.goto(`/#/all/n/${id}`);
  await expect(page.locator(".ed-pane .cm-content")).toBeVisible();
}

const body = (page: Page) => page.locator(".ed-pane .cm-content");
const status = (page: Page) => page.locator(".ed-status-text");
const editorText = (page: Page) =>
  body(page).evaluate((el) => [...el.querySelectorAll(".cm-line")].map((l) => l.textContent).join("\n"));

test.beforeEach(async ({ page }) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await openWorkspace(page, "#/all");
  await seed(page, NOTES);
});

test("typing shows headings, check boxes, tags and link chips, and saves after a pause", async ({ page }) => {
  await openNote(page, "n-week-0001");
  await body(page).click();
  await page.keyboard.press("Control+End");
  await page.keyboard.type("\n\n### 小结\n#工作 见 ");
  await expect(status(page)).toHaveText("未保存");
  await page.getByRole("button", { name: "链接到另一篇笔记" }).click();
  await page.keyboard.type("纪要");
  await expect(page.locator(".cm-tooltip-autocomplete li")).toHaveText([/会议纪要/]);
  await page.waitForTimeout(150);
  await page.keyboard.press("Enter");
  await page.keyboard.type(" 完");
  await expect(page.locator(".cm-line.cm-h3")).toHaveText("### 小结");
  await expect(page.locator(".cm-task-box")).toHaveCount(1);
  await expect(page.locator(".cm-tag")).toHaveText(["#生活", "#工作"]);
  await expect(page.locator(".cm-notelink")).toHaveText("会议纪要");
  await expect(status(page)).toHaveText("已保存");
  expect(await noteContent(page, "n-week-0001")).toBe(
    "## 本周\n\n- [ ] 买牛奶 #生活\n\n正文\n\n### 小结\n#工作 见 [会议纪要](tb://note/n-meet-0001) 完",
  );
  await page.screenshot({ path: "/tmp/tb-shots/editor-typing.png" });
});

test("tag completion offers the notebook's tags with their counts", async ({ page }) => {
  await openNote(page, "n-week-0001");
  await body(page).click();
  await page.keyboard.press("Control+End");
  await page.keyboard.type(" #");
  await page.waitForTimeout(150);
  await expect(page.locator(".cm-tooltip-autocomplete")).toHaveCount(0);
  await page.keyboard.type("工");
  await expect(page.locator(".cm-tooltip-autocomplete li")).toHaveText([/工作.*2 篇/]);
  await page.waitForTimeout(150);
  await page.keyboard.press("Enter");
  await expect(page.locator(".cm-tag").last()).toHaveText("#工作");
});

test("toolbar and keys format text; ticking a box is a saved edit", async ({ page }) => {
  await openNote(page, "n-week-0001");
  await body(page).click();
  await page.keyboard.press("Control+End");
  await page.keyboard.press("Shift+Home");
  await page.getByRole("button", { name: "粗体（Ctrl/⌘ B）" }).click();
  await page.keyboard.press("End");
  await page.keyboard.press("Enter");
  await page.getByRole("button", { name: "待办事项" }).click();
  await page.keyboard.type("新的待办");
  await page.locator(".cm-task-box").first().click();
  await expect(status(page)).toHaveText("已保存");
  expect(await noteContent(page, "n-week-0001")).toBe("## 本周\n\n- [x] 买牛奶 #生活\n\n**正文**\n- [ ] 新的待办");
});

test("continuous typing is saved at least every 6 s", async ({ page }) => {
  await openNote(page, "n-meet-0002");
  await body(page).click();
  await page.keyboard.press("Control+End");
  let saved = "";
  for (let i = 0; i < 18 && saved === ""; i++) {
    await page.keyboard.type("字");
    await page.waitForTimeout(500);
    const now = (await noteContent(page, "n-meet-0002")) ?? "";
    if (now !== "#工作 #生活") saved = now;
  }
  expect(saved.startsWith("#工作 #生活字")).toBe(true);
});

test("a new note is created by its first save and keeps its place in the list", async ({ page }) => {
  await page.getByRole("button", { name: "新建笔记" }).first().click();
  await expect(page.locator(".ed-pane .cm-content")).toBeFocused();
  const id = decodeURIComponent(new URL(page.url()).hash.split("/n/")[1]);
  await page.keyboard.type("第一次写");
  await expect(status(page)).toHaveText("已保存");
  expect(await noteContent(page, id)).toBe("第一次写");
  await expect(page.locator(`[data-note-id="${id}"]`)).toBeVisible();
});

test("a new note left blank is not created", async ({ page }) => {
  await page.getByRole("button", { name: "新建笔记" }).first().click();
  const id = decodeURIComponent(new URL(page.url()).hash.split("/n/")[1]);
  await page.locator('[data-note-id="n-meet-0001"]').click();
  await expect(page.locator(".ed-title")).toHaveValue("会议纪要");
  expect(await noteContent(page, id)).toBeNull();
});

test("closing the page 100 ms after the last keystroke loses nothing", async ({ page, context }) => {
  await openNote(page, "n-meet-0001");
  await body(page).click();
  await page.keyboard.press("Control+End");
  const typed = "，最后几个字一二三四五";
  await page.keyboard.type(typed);
  await page.waitForTimeout(100);
  await page.close({ runBeforeUnload: true });
  const again = await context.newPage();
  await again.setViewportSize({ width: 1280, height: 800 });
  await openNote(again, "n-meet-0001");
  await expect.poll(() => noteContent(again, "n-meet-0001")).toBe("讨论 #工作" + typed);
  await expect.poll(() => editorText(again)).toBe("讨论 #工作" + typed);
});

test("a link chip opens its note with Ctrl held; a missing note says so", async ({ page }) => {
  await seed(page, [
    ...NOTES,
    {
      id: "n-link-0001",
      title: "链接",
      content: "[会议纪要](tb://note/n-meet-0001) 和 [旧的](tb://note/n-gone-0001)\n",
      age: 0,
    },
  ]);
  await openNote(page, "n-link-0001");
  await page.locator(".cm-notelink", { hasText: "旧的" }).click({ modifiers: ["Control"] });
  await expect(page.getByRole("status")).toContainText("这篇笔记不存在，可能已经被删除了");
  await page.locator(".cm-notelink", { hasText: "会议纪要" }).click({ modifiers: ["Control"] });
  await expect(page.locator(".ed-title")).toHaveValue("会议纪要");
});

test("a note in the trash is read-only with restore and delete offered", async ({ page }) => {
  await seed(page, [
    ...NOTES,
    { id: "n-old-00001", title: "旧", content: "- [ ] 不能勾", deletedAt: Date.now(), age: 0 },
  ]);
  await page.goto("/#/trash/n/n-old-00001");
  await expect(page.locator(".ed-status-text")).toHaveText("在回收站里");
  await expect(page.locator(".ed-banner")).toContainText("这篇笔记在回收站里，不能编辑。");
  await expect(page.getByRole("toolbar", { name: "格式" })).toHaveCount(0);
  await expect(page.getByRole("button", { name: "置顶" })).toHaveCount(0);
  await page.locator(".cm-task-box").click();
  expect(await noteContent(page, "n-old-00001")).toBe("- [ ] 不能勾");
  await page.screenshot({ path: "/tmp/tb-shots/editor-trash.png" });
  await page.locator(".ed-banner").getByRole("button", { name: "恢复" }).click();
  await expect(page.getByRole("status")).toContainText("已恢复");
});

test("note info shows the figures, the outline and the links, and jumps to a heading", async ({ page }) => {
  const long = Array.from({ length: 80 }, (_, i) => `第 ${i} 行`).join("\n");
  await seed(page, [
    ...NOTES,
    {
      id: "n-info-0001",
      title: "目录测试",
      content: `# 开头\n${long}\n## **结尾**\n\`\`\`\n# 不是标题\n\`\`\``,
      age: 0,
    },
    { id: "n-back-0001", title: "引用它的", content: "见 [目录测试](tb://note/n-info-0001)", age: 5 },
  ]);
  await openNote(page, "n-info-0001");
  await page.locator(".ed-actions").getByRole("button", { name: "更多" }).click();
  await page.getByRole("menuitem", { name: "笔记信息、目录和反向链接" }).click();
  const dialog = page.getByRole("dialog", { name: "笔记信息" });
  await expect(dialog.locator(".info-label")).toHaveText(["字数", "预计阅读", "图片", "标签"]);
  await expect(dialog.locator(".info-outline li")).toHaveText(["开头", "结尾"]);
  await expect(dialog.locator(".info-notes li")).toHaveText(["引用它的"]);
  await page.waitForTimeout(400);
  await page.screenshot({ path: "/tmp/tb-shots/editor-info.png" });
  await dialog.locator(".info-outline").getByRole("button", { name: "结尾" }).click();
  await expect(dialog).toHaveCount(0);
  // The jump lands a frame after the dialog closes; keys typed before it would go elsewhere.
  await expect(page.locator(".cm-content")).toBeFocused();
  await page.keyboard.type("到");
  await expect.poll(() => editorText(page)).toContain("到## **结尾**");
});

test("zen writing fades the chrome and typewriter mode centres the cursor line", async ({ page }) => {
  await page.evaluate(() => {
    const raw = localStorage.getItem("tb.settings");
    localStorage.setItem(
      "tb.settings",
      JSON.stringify({ ...(raw ? JSON.parse(raw) : {}), typewriter: true, focusMode: "paragraph" }),
    );
  });
  await openNote(page, "n-week-0001");
  await page.reload();
  await expect(page.locator(".ed-scroll.is-typewriter")).toBeVisible();
  await body(page).click();
  await page.keyboard.press("Control+Shift+F");
  await expect(page.locator(".ed-pane.is-zen")).toBeVisible();
  await page.keyboard.press("Control+End");
  await page.keyboard.type("一段\n\n另一段");
  await expect(page.locator(".cm-line:not(.cm-dim)")).toHaveText(["另一段"]);
  await page.screenshot({ path: "/tmp/tb-shots/editor-zen.png" });
  await page.locator(".zen-exit").click();
  await expect(page.locator(".ed-pane.is-zen")).toHaveCount(0);
});
