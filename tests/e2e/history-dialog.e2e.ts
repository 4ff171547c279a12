// The history dialog in the running app: the line difference of a version against the note,
// archiving, and restoring, which keeps the state before and survives a reload.
import { expect, test, type Page } from "@playwright/test";
import { expectAccessible } from "./accessibility";
import { noteContent, openWorkspace, putRecords, SHOT_DIR, seed } from "./workspace-helpers";

const NOTE = "note-history-01";
const NOW_TEXT = ["第一行", "第二行改过了", "第三行", "新加的一行"].join("\n");
const OLD_TEXT = ["第一行", "第二行", "第三行"].join("\n");

interface SeedVersion {
  id: string;
  title: string;
  content: string;
  kind: number;
  minutesAgo: number;
}

async function seedVersions(page: Page, versions: readonly SeedVersion[]): Promise<void> {
  const now = Date.now();
  await putRecords(
    page,
    "versions",
    versions.map((v) => ({
      id: v.id,
      noteId: NOTE,
      title: v.title,
      content: v.content,
      chars: v.content.length,
      kind: v.kind,
      createdAt: now - v.minutesAgo * 60_000,
    })),
  );
}

async function openHistory(page: Page): Promise<void> {
  await page.goto(`/#/all/n/${NOTE}`);
  await expect(page.locator(".ed-body .cm-content")).toContainText("第一行");
  await page.locator(".ed-pane header").getByRole("button", { name: "更多", exact: true }).click();
  await page.getByRole("menuitem", { name: "历史版本" }).click();
  await expect(page.getByRole("dialog", { name: "历史版本" })).toBeVisible();
}

test.beforeEach(async ({ page }) => {
  await page.setViewportSize({ width: 1280, height: 900 });
  await openWorkspace(page, "#/all");
  await seed(page, [{ id: NOTE, title: "日记本", content: NOW_TEXT, age: 1 }]);
  await seedVersions(page, [
    { id: "v-old", title: "旧标题", content: OLD_TEXT, kind: 0, minutesAgo: 30 },
    { id: "v-batch", title: "日记本", content: NOW_TEXT, kind: 3, minutesAgo: 60 },
  ]);
});

test("a version's difference shows, and restoring it keeps the state before and survives a reload", async ({
  page,
}) => {
  await openHistory(page);
  const dialog = page.getByRole("dialog", { name: "历史版本" });
  const list = dialog.getByRole("navigation", { name: "版本列表" });
  await expect(list.locator(".history-kind")).toHaveText(["自动保存", "批量修改之前"]);
  await expect(list.locator(".history-entry").first()).toContainText(`${OLD_TEXT.length} 字`);

  // The newest is picked: its title and lines against the note's.
  await expect(dialog.locator(".history-title-change")).toHaveText("标题：日记本 → 旧标题");
  const diff = dialog.getByRole("table", { name: "和现在的差异" });
  await expect(diff.locator("tr.row-del .diff-text")).toHaveText(["第二行改过了", "新加的一行"]);
  await expect(diff.locator("tr.row-add .diff-text")).toHaveText(["第二行"]);
  await expect(diff.locator("tr.row-same .diff-text")).toHaveText(["第一行", "第三行"]);

  // A version equal to the note says so.
  await list.locator(".history-entry").nth(1).click();
  await expect(dialog.getByText("和现在的内容完全一样。")).toBeVisible();

  await list.locator(".history-entry").first().click();
  await dialog.getByRole("button", { name: "恢复到这个版本" }).click();
  await expect(page.getByRole("status")).toContainText("已恢复到这个版本；恢复之前的样子也存进了历史");
  await expect(dialog).toHaveCount(0);
  await expect(page.locator(".ed-body .cm-content")).not.toContainText("新加的一行");
  await expect.poll(() => noteContent(page, NOTE)).toBe(OLD_TEXT);

  await page.reload();
  await expect(page.locator(".ed-body .cm-content")).toContainText("第二行");
  await expect(page.locator(".ed-body .cm-content")).not.toContainText("改过了");
  await openHistory(page);
  await expect(dialog.locator(".history-kind").first()).toHaveText("恢复之前");
  await expect(dialog.locator(".history-entry").first()).toContainText(`${NOW_TEXT.length} 字`);
});

test("archiving twice without an edit says it is already archived; deleting asks first", async ({ page }) => {
  await openHistory(page);
  const dialog = page.getByRole("dialog", { name: "历史版本" });
  await dialog.getByRole("button", { name: "存档当前内容" }).click();
  await expect(page.getByRole("status")).toContainText("已存档当前内容");
  await expect(dialog.locator(".history-kind").first()).toHaveText("手动存档");
  await dialog.getByRole("button", { name: "存档当前内容" }).click();
  await expect(page.getByRole("status")).toContainText("当前内容已经存过档了");
  await expect(dialog.locator(".history-entry")).toHaveCount(3);
  // The pick stays where it was: the newest version when the dialog opened.
  await expect(dialog.locator(".history-entry.is-picked .history-kind")).toHaveText("自动保存");

  await dialog.getByRole("button", { name: "删除此版本" }).click();
  const confirm = page.getByRole("dialog", { name: "删除这个历史版本？" });
  await expect(confirm).toContainText("只是删掉这条历史记录，不影响现在的笔记。");
  await confirm.getByRole("button", { name: "删除" }).click();
  await expect(dialog.locator(".history-entry")).toHaveCount(2);
  await expect(dialog.locator(".history-kind")).toHaveText(["手动存档", "批量修改之前"]);
});

for (const theme of ["light", "dark"] as const) {
  for (const [size, width, height] of [
    ["wide", 1400, 900],
    ["narrow", 420, 800],
  ] as const) {
    test(`the history dialog reads well: ${theme} ${size}`, async ({ page }) => {
      await page.emulateMedia({ colorScheme: theme });
      await page.setViewportSize({ width, height });
      await openHistory(page);
      const dialog = page.getByRole("dialog", { name: "历史版本" });
      await expectAccessible(page, `history ${theme} ${size}`);
      await page.screenshot({ path: `${SHOT_DIR}/history-${theme}-${size}.png` });
      if (size === "narrow") {
        // One column at a time: picking opens the detail, the back button the list.
        await dialog.locator(".history-entry").first().click();
        await expect(dialog.getByRole("table", { name: "和现在的差异" })).toBeVisible();
        await expect(dialog.getByRole("navigation", { name: "版本列表" })).toBeHidden();
        await expectAccessible(page, `history detail ${theme} ${size}`);
        await page.screenshot({ path: `${SHOT_DIR}/history-${theme}-${size}-detail.png` });
        await dialog.getByRole("button", { name: "版本列表" }).click();
        await expect(dialog.getByRole("navigation", { name: "版本列表" })).toBeVisible();
      }
    });
  }
}
