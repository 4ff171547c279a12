// Screenshots of the workspace in light and dark, wide and narrow, with its menus and dialogs,
// for a person to look at (TB_SHOTS picks the folder). They assert only that the states open.
import { expect, test } from "@playwright/test";
import { openWorkspace, seed, SHOT_DIR } from "./workspace-helpers";

const notes = [
  { title: "周报", content: "# 本周\n\n完成了三件事 #工作\n\n- [ ] 写总结\n- [x] 发邮件", folder: "f-work", pinned: true },
  { title: "", content: "读书笔记：《人类简史》\n\n第一章讲的是认知革命，人类开始讲故事。#读书", folder: "f-read" },
  { title: "Weekly plan", content: "Plan the garden, review the budget, #ideas for the trip", age: 60 * 30 },
  { title: "购物清单", content: "- [ ] 牛奶\n- [ ] 面包\n- [ ] 鸡蛋 #生活", age: 60 * 24 * 3 },
  { title: "", content: "随手记：今天天气很好，适合出去走走。", age: 60 * 24 * 40 },
  { title: "旧的草稿", content: "不要了", deletedAt: Date.now() - 5 * 86_400_000 },
];
const folders = [
  { id: "f-work", name: "工作" },
  { id: "f-read", name: "阅读" },
  { id: "f-sub", name: "项目", parentId: "f-work" },
];

for (const theme of ["light", "dark"] as const) {
  for (const [name, width, height] of [["wide", 1280, 800], ["medium", 900, 700], ["narrow", 390, 780]] as const) {
    test(`looks right: ${theme} ${name}`, async ({ page }) => {
      await page.emulateMedia({ colorScheme: theme });
      await page.setViewportSize({ width, height });
      await openWorkspace(page, "#/all");
      await seed(page, notes, folders);
      await page.waitForTimeout(300);
      await page.screenshot({ path: `${SHOT_DIR}/${theme}-${name}.png` });

      await page.getByRole("button", { name: "排序和显示" }).click();
      await expect(page.getByRole("menu")).toBeVisible();
      await page.waitForTimeout(300);
      await page.screenshot({ path: `${SHOT_DIR}/${theme}-${name}-menu.png` });
      await page.getByRole("menuitemcheckbox", { name: "网格" }).click();
      await page.waitForTimeout(200);
      await page.screenshot({ path: `${SHOT_DIR}/${theme}-${name}-grid.png` });

      await page.goto("/#/trash");
      await page.getByRole("button", { name: "清空" }).click();
      await expect(page.getByRole("dialog")).toBeVisible();
      await page.waitForTimeout(300);
      await page.screenshot({ path: `${SHOT_DIR}/${theme}-${name}-confirm.png` });
      await page.keyboard.press("Escape");

      await page.goto("/#/todo");
      await page.waitForTimeout(200);
      await page.screenshot({ path: `${SHOT_DIR}/${theme}-${name}-todo.png` });
    });
  }
}
