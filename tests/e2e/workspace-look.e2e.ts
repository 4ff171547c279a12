// A tour of the workspace's screens in light and dark, wide, medium and narrow: each screen, menu
// and dialog is scanned for accessibility faults and photographed for a person to look at
// (TB_SHOTS picks the folder).
import { expect, test, type Page } from "@playwright/test";
import { expectAccessible } from "./accessibility";
import { openWorkspace, seed, SHOT_DIR } from "./workspace-helpers";

const notes = [
  {
    id: "n-week",
    title: "周报",
    content:
      "# 本周\n\n完成了三件事 #工作，见 [读书](tb://note/n-read)\n\n- [ ] 写总结\n- [x] 发邮件\n\n```\nnpm run build\n```\n代码块之后的一段。",
    folder: "f-work",
    pinned: true,
  },
  {
    id: "n-read",
    title: "",
    content: "读书笔记：《人类简史》\n\n第一章讲的是认知革命，人类开始讲故事。#读书",
    folder: "f-read",
  },
  { title: "Weekly plan", content: "Plan the garden, review the budget, #ideas for the trip", age: 60 * 30 },
  { title: "购物清单", content: "- [ ] 牛奶\n- [ ] 面包\n- [ ] 鸡蛋 #生活", age: 60 * 24 * 3 },
  { title: "", content: "随手记：今天天气很好，适合出去走走。", age: 60 * 24 * 40 },
  { id: "n-old", title: "旧的草稿", content: "不要了", deletedAt: Date.now() - 5 * 86_400_000 },
];
const folders = [
  { id: "f-work", name: "工作" },
  { id: "f-read", name: "阅读" },
  { id: "f-sub", name: "项目", parentId: "f-work" },
];

// A tour scans a dozen screens; it needs more than one test's usual time, never a retry.
test.describe.configure({ timeout: 90_000 });

const SIZES = [
  ["wide", 1400, 900],
  ["medium", 900, 700],
  ["narrow", 420, 800],
] as const;

async function look(page: Page, name: string): Promise<void> {
  await expectAccessible(page, name);
  await page.screenshot({ path: `${SHOT_DIR}/${name}.png` });
}

for (const theme of ["light", "dark"] as const) {
  for (const [size, width, height] of SIZES) {
    test(`every screen reads well: ${theme} ${size}`, async ({ page }) => {
      const shot = (what: string) => look(page, `${theme}-${size}-${what}`);
      await page.emulateMedia({ colorScheme: theme });
      await page.setViewportSize({ width, height });
      await openWorkspace(page, "#/all");
      await seed(page, notes, folders);
      await shot("list");

      await page.getByRole("button", { name: "排序和显示" }).click();
      await expect(page.getByRole("menu")).toBeVisible();
      await shot("menu");
      await page.getByRole("menuitemcheckbox", { name: "网格" }).click();
      await expect(page.locator(".list-region.is-grid")).toBeVisible();
      await shot("grid");

      await page.getByRole("button", { name: "用模板新建" }).click();
      await expect(page.getByRole("menu")).toBeVisible();
      await shot("template-menu");
      await page.keyboard.press("Escape");
      await page.locator('.card[data-note-id="n-read"]').click({ button: "right" });
      await expect(page.getByRole("menu")).toBeVisible();
      await shot("card-menu");
      await page.getByRole("menuitem", { name: "多选" }).click();
      await expect(page.getByRole("toolbar", { name: "批量操作" })).toBeVisible();
      await shot("bulk");
      await page.getByRole("button", { name: "完成" }).click();
      await page.locator('.card[data-note-id="n-read"]').click({ button: "right" });
      await page.getByRole("menuitem", { name: "移到回收站" }).click();
      await expect(page.getByRole("status").getByRole("button", { name: "撤销" })).toBeVisible();
      await shot("toast");
      await page.getByRole("status").getByRole("button", { name: "撤销" }).click();

      const side = size === "wide" ? page.locator(".sidebar") : page.locator(".drawer");
      if (size !== "wide") await page.getByRole("button", { name: "打开菜单" }).click();
      await side.getByRole("button", { name: "新建文件夹" }).click();
      await expect(page.getByRole("dialog", { name: "新建文件夹" })).toBeVisible();
      await shot("prompt");
      await page.keyboard.press("Escape");
      await expect(page.getByRole("dialog", { name: "新建文件夹" })).toHaveCount(0);
      if (size !== "wide") {
        await page.keyboard.press("Escape");
        await expect(page.locator(".drawer")).toHaveCount(0);
      }
      await page.goto("/#/folder/f-sub");
      await expect(page.locator(".empty-state")).toBeVisible();
      await shot("empty-folder");
      await page.goto("/#/all");

      if (size !== "wide") {
        await page.getByRole("button", { name: "打开菜单" }).click();
        await expect(page.locator(".drawer")).toBeVisible();
        await shot("drawer");
        await page.keyboard.press("Escape");
        await expect(page.locator(".drawer")).toHaveCount(0);
      }

      await page.goto("/#/all/n/n-week");
      await expect(page.locator(".ed-pane .cm-content")).toBeVisible();
      await shot("note");
      await page.locator(".ed-actions").getByRole("button", { name: "更多" }).click();
      await expect(page.getByRole("menu")).toBeVisible();
      await shot("note-menu");
      await page.getByRole("menuitem", { name: "笔记信息、目录和反向链接" }).click();
      await expect(page.getByRole("dialog", { name: "笔记信息" })).toBeVisible();
      await shot("note-info");
      await page.keyboard.press("Escape");
      await page.locator(".ed-actions").getByRole("button", { name: "更多" }).click();
      await page.getByRole("menuitem", { name: "移动到文件夹…" }).click();
      await expect(page.getByRole("dialog")).toBeVisible();
      await shot("pick-folder");
      await page.keyboard.press("Escape");

      await page.goto("/#/trash");
      await expect(page.getByRole("button", { name: "清空" })).toBeVisible();
      await shot("trash");
      await page.getByRole("button", { name: "清空" }).click();
      await expect(page.getByRole("dialog")).toBeVisible();
      await shot("confirm");
      await page.keyboard.press("Escape");
      await page.goto("/#/trash/n/n-old");
      await expect(page.locator(".ed-banner")).toBeVisible();
      await shot("trash-note");

      await page.goto("/#/todo");
      await expect(page.locator(".todo-row").first()).toBeVisible();
      await shot("todo");
    });
  }

  test(`the take-over and start-failure screens read well: ${theme}`, async ({ page, context, browser }) => {
    await page.emulateMedia({ colorScheme: theme });
    await openWorkspace(page);
    for (const [size, width, height] of SIZES) {
      const second = await context.newPage();
      await second.emulateMedia({ colorScheme: theme });
      await second.setViewportSize({ width, height });
      await second.goto("/");
      await expect(second.getByRole("heading", { name: "笔记已经在另一个窗口里打开了" })).toBeVisible();
      await look(second, `${theme}-${size}-take-over`);
      await second.close();
    }
    // A context of its own: with the database refused it never reaches the window lock.
    const alone = await browser.newContext({ colorScheme: theme });
    const failing = await alone.newPage();
    await failing.addInitScript(() => {
      IDBFactory.prototype.open = function () {
        throw new DOMException("拒绝访问数据库（测试）", "SecurityError");
      };
    });
    await failing.goto("/");
    await expect(failing.getByRole("heading", { name: "打不开本地的笔记库" })).toBeVisible();
    await look(failing, `${theme}-start-failed`);
    await alone.close();
  });
}
