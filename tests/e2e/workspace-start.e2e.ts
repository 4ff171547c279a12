// Start-up: the welcome note, the single-window lock with take-over, and the failure screen.
import { expect, test } from "@playwright/test";
import { cardTitles, openWorkspace } from "./workspace-helpers";

test("a first start shows the welcome note once, and never again after it is deleted", async ({ page }) => {
  await openWorkspace(page);
  await expect(cardTitles(page)).toHaveText(["欢迎使用Tamblor"]);
  await expect(page).toHaveTitle("欢迎使用Tamblor · Tamblor");

  await page.locator(".card").first().click({ button: "right" });
  await page.getByRole("menuitem", { name: "移到回收站" }).click();
  await expect(page.getByRole("status")).toContainText("已把笔记移到回收站");
  await page.locator(".sidebar").getByRole("button", { name: /^回收站/ }).click();
  await page.getByRole("button", { name: "清空" }).click();
  const dialog = page.getByRole("dialog", { name: "清空回收站？" });
  await expect(dialog.getByRole("button", { name: "取消" })).toBeFocused();
  await dialog.getByRole("button", { name: "清空" }).click();
  await expect(page.getByText("回收站是空的")).toBeVisible();

  await page.goto("/");
  await expect(page.getByText("还没有笔记")).toBeVisible();
  await expect(page).toHaveTitle("Tamblor");
});

test("a second window offers to take over, and the first one then stands aside", async ({ page, context }) => {
  await openWorkspace(page);
  const second = await context.newPage();
  await second.goto("/");
  await expect(second.getByRole("heading", { name: "笔记已经在另一个窗口里打开了" })).toBeVisible();

  await second.getByRole("button", { name: "在这个窗口里使用" }).click();
  await expect(second.locator(".app")).toBeVisible();
  // The first window saves, reloads and finds the lock taken.
  await expect(page.getByRole("heading", { name: "笔记已经在另一个窗口里打开了" })).toBeVisible({ timeout: 10_000 });
});

test("a refused database shows the start-up failure screen with the reason", async ({ page }) => {
  await page.addInitScript(() => {
    IDBFactory.prototype.open = function () {
      throw new DOMException("拒绝访问数据库（测试）", "SecurityError");
    };
  });
  const errors: string[] = [];
  page.on("console", (m) => m.type() === "error" && errors.push(m.text()));
  await page.goto("/");
  await expect(page.getByRole("heading", { name: "打不开本地的笔记库" })).toBeVisible();
  await expect(page.locator(".gate-code")).toHaveText("拒绝访问数据库（测试）");
  await expect(page.getByRole("button", { name: "重试" })).toBeVisible();
  expect(errors.some((e) => e.includes("启动失败"))).toBe(true);
});
