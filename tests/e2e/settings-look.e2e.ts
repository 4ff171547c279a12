// The settings dialog: every tab and the sync screens scanned for accessibility and photographed
// (TB_SHOTS picks the folder), in light and dark, wide and narrow; and the dialog's own rules.
import { expect, test, type Page } from "@playwright/test";
import { expectAccessible } from "./accessibility";
import { notebookLoaded, openWorkspace, SHOT_DIR } from "./workspace-helpers";

const TABS = ["外观", "编辑器", "云同步", "数据", "常用语与模板", "快捷键与关于"] as const;

async function look(page: Page, name: string): Promise<void> {
  await expectAccessible(page, name);
  await page.screenshot({ path: `${SHOT_DIR}/settings-${name}.png` });
}

for (const theme of ["light", "dark"] as const) {
  for (const [size, width, height] of [
    ["wide", 1400, 900],
    ["narrow", 420, 800],
  ] as const) {
    test(`settings read well: ${theme} ${size}`, async ({ page }) => {
      await page.emulateMedia({ colorScheme: theme });
      await page.setViewportSize({ width, height });
      await openWorkspace(page, "#/all");
      await look(page, `${theme}-${size}-banner`);
      if (size === "narrow") {
        await expect(page.locator(".sync-dot")).toHaveAttribute("aria-label", "云同步：未开启云同步");
        await page.locator(".sync-dot").click();
        await expect(page.getByRole("tab", { name: "云同步" })).toHaveAttribute("aria-selected", "true");
        await page.getByRole("button", { name: "完成" }).click();
      }
      await page.keyboard.press("Control+,");
      // The tab column meets the dialog's edges; narrow, "完成" sits on the title's row.
      // Read in one go: the dialog is still rising into place.
      await page.locator(".dialog.settings .settings-nav > button").waitFor();
      const at = await page.evaluate(() => {
        const box = (sel: string) => document.querySelector(sel)!.getBoundingClientRect();
        const [dialog, nav, title] = [box(".dialog.settings"), box(".settings-nav"), box(".settings-nav h2")];
        const done = box(".settings-nav > button");
        const middle = (r: DOMRect) => r.top + r.height / 2;
        return {
          edges: [nav.left - dialog.left, nav.top - dialog.top],
          rowGap: Math.abs(middle(done) - middle(title)),
        };
      });
      expect(at.edges).toEqual([0, 0]);
      if (size === "narrow") expect(at.rowGap).toBeLessThan(4);
      for (const tab of TABS) {
        await page.getByRole("tab", { name: tab }).click();
        await expect(page.getByRole("tabpanel").getByRole("heading", { name: tab, exact: true })).toBeVisible();
        await look(page, `${theme}-${size}-${tab}`);
      }
      await page.getByRole("tab", { name: "云同步" }).click();
      await page.getByRole("radio", { name: "注册新账号" }).click();
      await page.getByRole("button", { name: "高级：使用自己的服务器" }).click();
      await page.getByRole("button", { name: "注册并开始同步" }).click();
      await look(page, `${theme}-${size}-register-errors`);
    });
  }
}

test("one dialog however often it is asked for; keys move through tabs, segments and sliders", async ({ page }) => {
  await openWorkspace(page, "#/all");
  await page.keyboard.press("Control+,");
  await page.keyboard.press("Control+,");
  await expect(page.locator(".settings")).toHaveCount(1);
  await expect(page.getByRole("tab", { name: "外观" })).toHaveAttribute("aria-selected", "true");

  await page.getByRole("tab", { name: "外观" }).focus();
  await page.keyboard.press("ArrowDown");
  await expect(page.getByRole("tab", { name: "编辑器" })).toBeFocused();
  const size = page.getByRole("slider", { name: "字号" });
  await size.focus();
  const before = Number(await size.inputValue());
  await page.keyboard.press("ArrowRight");
  await expect(size).toHaveValue(String(before + 1));
  await expect(page.getByText(`${before + 1} 像素`).first()).toBeVisible();
  const width = page.getByRole("radiogroup", { name: "版心宽度" });
  await width.getByRole("radio", { name: "适中" }).focus();
  await page.keyboard.press("ArrowRight");
  await expect(width.getByRole("radio", { name: "宽" })).toHaveAttribute("aria-checked", "true");
  // Written at once, no apply step: the page's settings already hold it.
  expect(await page.evaluate(() => JSON.parse(localStorage.getItem("tb.settings") ?? "{}").editorWidth)).toBe("wide");

  await page.getByRole("tab", { name: "快捷键与关于" }).click();
  await expect(page.getByText("版本 0.1.0 · 网页版")).toBeVisible();
  await expect(page.getByText("软件更新")).toHaveCount(0);
  await expect(page.locator(".shortcut-list dd").filter({ hasText: "新建笔记" })).toHaveCount(1);
});

test("a daily goal outside the choices selects no segment; choosing one writes the profile", async ({ page }) => {
  await openWorkspace(page, "#/all");
  await page.evaluate(async () => {
    const db = await new Promise<IDBDatabase>((ok, fail) => {
      const r = indexedDB.open("tamblor", 1);
      r.onsuccess = () => ok(r.result);
      r.onerror = () => fail(r.error);
    });
    const tx = db.transaction("kv", "readwrite");
    tx.objectStore("kv").put({ phrases: [], templates: [], dailyGoal: 800 }, "profile");
    await new Promise<void>((ok) => (tx.oncomplete = () => ok()));
    db.close();
  });
  await page.reload();
  await notebookLoaded(page);
  await page.keyboard.press("Control+,");
  await page.getByRole("tab", { name: "编辑器" }).click();
  const goal = page.getByRole("radiogroup", { name: "每日写作目标" });
  await expect(goal.locator('[aria-checked="true"]')).toHaveCount(0);
  await goal.getByRole("radio", { name: "500" }).click();
  await expect(goal.getByRole("radio", { name: "500" })).toHaveAttribute("aria-checked", "true");
  await page.reload();
  await notebookLoaded(page);
  await page.keyboard.press("Control+,");
  await page.getByRole("tab", { name: "编辑器" }).click();
  await expect(goal.getByRole("radio", { name: "500" })).toHaveAttribute("aria-checked", "true");
});
