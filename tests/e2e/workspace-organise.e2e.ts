// Folders and tags from the sidebar: create, rename, move (never into itself), trash and
// restore; tag rename and removal; dropping a note onto a folder.
import { expect, test, type Page } from "@playwright/test";
import { cardTitles, noteContent, openWorkspace, seed } from "./workspace-helpers";

const folders = [
  { id: "f-work", name: "工作" },
  { id: "f-proj", name: "项目", parentId: "f-work" },
  { id: "f-home", name: "家里" },
];
const notes = [
  { id: "n-a", title: "周报", content: "本周 #work 很忙", folder: "f-proj", age: 1 },
  { id: "n-b", title: "菜谱", content: "番茄炒蛋 #home #work", folder: "f-home", age: 2 },
  { id: "n-c", title: "散记", content: "没有文件夹", age: 3, deletedAt: Date.now() - 1000 },
];

const sidebar = (page: Page) => page.locator(".sidebar");
const folderMore = (page: Page, name: string) => sidebar(page).getByRole("button", { name: `「${name}」的更多操作` });

test.beforeEach(async ({ page }) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await openWorkspace(page, "#/all");
  // The trashed note carries #work too, so tag rewrites must reach it.
  await seed(page, [...notes.slice(0, 2), { ...notes[2], content: "没有文件夹 #work" }], folders);
});

test("folders: create, rename, move, refuse a move into a descendant, trash and restore", async ({ page }) => {
  await sidebar(page).getByRole("button", { name: "新建文件夹" }).click();
  const prompt = page.getByRole("dialog", { name: "新建文件夹" });
  await prompt.getByRole("button", { name: "确定" }).click();
  await expect(prompt.getByText("请填写内容")).toBeVisible();
  await prompt.getByLabel("文件夹名称").fill("  读书  ");
  await prompt.getByLabel("文件夹名称").press("Enter");
  await expect(page.locator(".pane-title")).toHaveText("读书");

  await folderMore(page, "读书").click();
  await page.getByRole("menuitem", { name: "重命名" }).click();
  const rename = page.getByRole("dialog", { name: "重命名文件夹" });
  await rename.getByLabel("文件夹名称").fill("阅读");
  await rename.getByRole("button", { name: "保存" }).click();
  await expect(page.locator(".pane-title")).toHaveText("阅读");

  // Moving 工作: itself and its subfolder cannot be chosen; its parent (top level) is current.
  await folderMore(page, "工作").click();
  await page.getByRole("menuitem", { name: "移动到…" }).click();
  const picker = page.getByRole("dialog", { name: "把「工作」移动到" });
  await expect(picker.getByRole("option", { name: /工作/ })).toHaveAttribute("aria-disabled", "true");
  await expect(picker.getByRole("option", { name: /项目/ })).toHaveAttribute("aria-disabled", "true");
  await expect(picker.getByRole("option", { name: /最外层/ })).toContainText("当前");
  await picker.getByRole("option", { name: /项目/ }).click({ force: true });
  await expect(picker.getByRole("option", { name: /最外层/ })).toHaveAttribute("aria-selected", "true");
  await picker.getByRole("option", { name: /家里/ }).click();
  await picker.getByRole("button", { name: "移到这里" }).click();
  await expect(sidebar(page).locator(".folder-children .folder-main", { hasText: "工作" })).toBeVisible();

  // Trash 家里 (with 工作 inside) while its subfolder 项目 is shown, then undo.
  await sidebar(page).locator(".folder-main", { hasText: "项目" }).click();
  await expect(cardTitles(page)).toHaveText(["周报"]);
  await folderMore(page, "家里").click();
  await page.getByRole("menuitem", { name: "删除文件夹" }).click();
  const confirm = page.getByRole("dialog", { name: "删除文件夹「家里」？" });
  await expect(confirm).toContainText("里面的 2 篇笔记和子文件夹会一起移到回收站，30 天内可以恢复。");
  await expect(confirm.getByRole("button", { name: "取消" })).toBeFocused();
  await confirm.getByRole("button", { name: "移到回收站" }).click();
  await expect(page.locator(".pane-title")).toHaveText("全部笔记");
  await expect(sidebar(page).locator(".folder-main", { hasText: "家里" })).toHaveCount(0);
  await page.getByRole("status").getByRole("button", { name: "撤销" }).click();
  await expect(sidebar(page).locator(".folder-main", { hasText: "项目" })).toBeVisible();
  await sidebar(page).locator(".folder-main", { hasText: "家里" }).click();
  await expect(cardTitles(page)).toHaveText(["周报", "菜谱"]);

  // Trash again and restore from the trash's folder rows.
  await folderMore(page, "家里").click();
  await page.getByRole("menuitem", { name: "删除文件夹" }).click();
  await page.getByRole("dialog").getByRole("button", { name: "移到回收站" }).click();
  await sidebar(page)
    .getByRole("button", { name: /^回收站/ })
    .click();
  const row = page.locator(".trash-folder", { hasText: "家里" });
  await row.getByRole("button", { name: "恢复" }).click();
  await expect(page.getByRole("status")).toContainText("已恢复文件夹「家里」");
  await expect(sidebar(page).locator(".folder-main", { hasText: "家里" })).toBeVisible();
});

test("tags: rename is validated and reaches trashed notes; remove takes the tag out of the text", async ({ page }) => {
  await sidebar(page).getByRole("button", { name: "标签 work 的更多操作" }).click();
  await page.getByRole("menuitem", { name: "重命名标签" }).click();
  const dialog = page.getByRole("dialog", { name: "重命名标签" });
  await dialog.getByLabel("新的标签名").fill("2024");
  await dialog.getByRole("button", { name: "重命名" }).click();
  await expect(
    dialog.getByText("标签由文字、数字、下划线、连字符和斜杠组成，不能是纯数字，最长 30 个字符"),
  ).toBeVisible();
  await dialog.getByLabel("新的标签名").fill("#Job/周报");
  await dialog.getByRole("button", { name: "重命名" }).click();
  await expect(page.getByRole("status")).toContainText("已把 #work 改名为 #job/周报，涉及 3 篇笔记");
  await expect.poll(() => noteContent(page, "n-c")).toBe("没有文件夹 #job/周报");
  await expect(sidebar(page).getByRole("button", { name: "标签 work 的更多操作" })).toHaveCount(0);

  await sidebar(page).getByRole("button", { name: "标签 home 的更多操作" }).click();
  await page.getByRole("menuitem", { name: "从所有笔记里移除这个标签" }).click();
  await page.getByRole("dialog", { name: "移除标签 #home？" }).getByRole("button", { name: "移除" }).click();
  await expect(page.getByRole("status")).toContainText("已从 1 篇笔记里移除 #home");
  await expect.poll(() => noteContent(page, "n-b")).toBe("番茄炒蛋 #job/周报");
});

test("a tag rename keeps the open note's unsaved typing and rewrites the tag in it", async ({ page }) => {
  await page.locator('[data-note-id="n-a"]').click();
  const body = page.locator(".ed-pane .cm-content");
  await body.click();
  await page.keyboard.press("Control+End");
  await page.keyboard.type(" 还没存");
  await sidebar(page).getByRole("button", { name: "标签 work 的更多操作" }).click();
  await page.getByRole("menuitem", { name: "重命名标签" }).click();
  const dialog = page.getByRole("dialog", { name: "重命名标签" });
  await dialog.getByLabel("新的标签名").fill("job");
  await dialog.getByRole("button", { name: "重命名" }).click();
  await expect(page.getByRole("status")).toContainText("已把 #work 改名为 #job，涉及 3 篇笔记");
  await expect(body).toHaveText("本周 #job 很忙 还没存");
  await expect.poll(() => noteContent(page, "n-a")).toBe("本周 #job 很忙 还没存");
  await expect.poll(() => noteContent(page, "n-b")).toBe("番茄炒蛋 #home #job");
});

test("dropping a note on a folder moves it there", async ({ page }) => {
  await page.locator('[data-note-id="n-b"]').dragTo(sidebar(page).locator(".folder-row", { hasText: "工作" }).first());
  await expect(page.getByRole("status")).toContainText("已移动到「工作」");
  await sidebar(page).locator(".folder-main", { hasText: "工作" }).click();
  await expect(cardTitles(page)).toHaveText(["菜谱", "周报"]);
});

test("moving a mixed selection moves only ordinary notes; different folders start with nothing picked", async ({
  page,
}) => {
  await seed(
    page,
    [
      { id: "d-1", content: "日记 #mix", diaryDate: "2025-01-02", age: 0 },
      { id: "n-x", title: "工作甲", content: "#mix", folder: "f-work", age: 1 },
      { id: "n-y", title: "家里乙", content: "#mix", folder: "f-home", age: 2 },
    ],
    folders,
  );
  // With a note open the tag list stays (the newest, a diary entry, would open on its own day).
  await page.goto("/#/tag/mix/n/d-1");
  await expect(page).toHaveURL(/#\/tag\/mix\/n\/d-1$/);
  await page.locator('[data-note-id="d-1"]').click({ button: "right" });
  await expect(page.getByRole("menuitem", { name: "移动到…" })).toBeDisabled();
  await page.getByRole("menuitem", { name: "多选" }).click();
  const bar = page.getByRole("toolbar", { name: "批量操作" });
  await bar.getByRole("button", { name: "移动到…" }).click();
  await expect(page.getByRole("status")).toContainText("日记按日期整理，不用放进文件夹");

  await page.locator('[data-note-id="n-x"]').click({ button: "right" });
  await page.getByRole("menuitem", { name: "多选" }).click();
  await page.locator('[data-note-id="d-1"]').click();
  await page.locator('[data-note-id="n-y"]').click();
  await bar.getByRole("button", { name: "移动到…" }).click();
  const picker = page.getByRole("dialog", { name: "把 2 篇笔记移动到" });
  await expect(picker.getByRole("button", { name: "移到这里" })).toBeDisabled();
  await expect(picker.getByRole("option", { selected: true })).toHaveCount(0);
  await picker.getByRole("option", { name: /项目/ }).click();
  await picker.getByRole("button", { name: "移到这里" }).click();
  await expect(page.getByRole("status")).toContainText("已移动到「项目」");
  await expect(bar).toHaveCount(0);
  await page.goto("/#/folder/f-proj");
  await expect(cardTitles(page)).toHaveText(["工作甲", "家里乙", "周报"]);
});
