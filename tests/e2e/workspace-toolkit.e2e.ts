// Appearance and the toolkit in the browser: the theme follows the system and survives a reload
// through the boot record; dialogs trap focus and give it back; the list moves with the arrows.
import { expect, test } from "@playwright/test";
import { openWorkspace, seed } from "./workspace-helpers";

test("the theme follows the system, cycles from the sidebar and paints before the program on reload", async ({
  page,
}) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.emulateMedia({ colorScheme: "light" });
  await openWorkspace(page, "#/all");
  const root = page.locator("html");
  await expect(root).toHaveAttribute("data-theme", "light");
  await page.emulateMedia({ colorScheme: "dark" });
  await expect(root).toHaveAttribute("data-theme", "dark");
  expect(await page.evaluate(() => localStorage.getItem("tb.boot"))).toBe(
    '{"mode":"system","paper":"default","accent":"pine"}',
  );

  // system → light → dark.
  await page.getByRole("button", { name: "外观：跟随系统（点击切换）" }).click();
  await expect(root).toHaveAttribute("data-theme", "light");
  await expect(page.getByRole("status")).toContainText("外观已切换为「浅色」");
  await page.getByRole("button", { name: "外观：浅色（点击切换）" }).click();
  await expect(root).toHaveAttribute("data-theme", "dark");
  await page.emulateMedia({ colorScheme: "light" });
  await expect(root).toHaveAttribute("data-theme", "dark");

  // A stored paper shows in the theme colour and is painted by the boot script before the program.
  await page.evaluate(() => {
    const s = JSON.parse(localStorage.getItem("tb.settings") ?? "{}");
    localStorage.setItem("tb.settings", JSON.stringify({ ...s, paper: "sage" }));
    localStorage.setItem("tb.boot", JSON.stringify({ mode: "dark", paper: "sage", accent: "pine" }));
  });
  await page.route("**/assets/*.js", (route) => route.abort());
  await page.reload();
  await expect(root).toHaveAttribute("data-paper", "sage");
  await expect(root).toHaveAttribute("data-theme", "dark");
  expect(await page.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe("rgb(17, 22, 19)");
  await page.unroute("**/assets/*.js");
  await page.reload();
  await expect(page.locator('meta[name="theme-color"]')).toHaveAttribute("content", "#111613");
});

test("dialogs trap focus, validate, and give focus back; the list moves with the arrow keys", async ({ page }) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await openWorkspace(page, "#/tag/none");
  await seed(page, [
    { id: "a", title: "一", content: "#t", age: 1 },
    { id: "b", title: "二", content: "#t", age: 2 },
    { id: "c", title: "三", content: "#t", age: 3 },
  ]);
  const opener = page.locator(".sidebar").getByRole("button", { name: "新建文件夹" });
  await opener.click();
  const dialog = page.getByRole("dialog", { name: "新建文件夹" });
  const field = dialog.getByLabel("文件夹名称");
  await expect(field).toBeFocused();
  await page.keyboard.press("Shift+Tab");
  await expect(dialog.getByRole("button", { name: "关闭" })).toBeFocused();
  await page.keyboard.press("Shift+Tab");
  await expect(dialog.getByRole("button", { name: "确定" })).toBeFocused();
  await page.keyboard.press("Tab");
  await expect(dialog.getByRole("button", { name: "关闭" })).toBeFocused();
  await page.keyboard.press("Escape");
  await expect(dialog).toHaveCount(0);
  await expect(opener).toBeFocused();

  // A key pressed in the dialog's first frame, before the browser paints, already reaches it.
  await page.evaluate(() => {
    new MutationObserver((_, watcher) => {
      if (!document.querySelector('[role="dialog"]')) return;
      watcher.disconnect();
      const target = document.activeElement ?? document.body;
      target.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
    }).observe(document.body, { childList: true, subtree: true });
  });
  await opener.click();
  await expect(dialog).toHaveCount(0);
  await expect(opener).toBeFocused();

  // With focus on nothing, Escape still closes the topmost dialog.
  await opener.click();
  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  await page.keyboard.press("Escape");
  await expect(dialog).toHaveCount(0);

  await page.goto("/#/tag/t");
  const first = page.locator('[data-note-id="a"]');
  await first.focus();
  await page.keyboard.press("ArrowDown");
  await expect(page.locator('[data-note-id="b"]')).toBeFocused();
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowDown");
  await expect(page.locator('[data-note-id="c"]')).toBeFocused();
  await page.keyboard.press("ArrowUp");
  await expect(page.locator('[data-note-id="b"]')).toBeFocused();
  await page.keyboard.press("Enter");
  await expect(page).toHaveURL(/#\/tag\/t\/n\/b$/);
});
