// The frame at three widths, routes with back and forward, window title and global keys, the
// desktop edition inside a stand-in host bridge, and an offline reload served by the shell cache.
import { expect, test } from "@playwright/test";
import { cardTitles, noteContent, openWorkspace, seed } from "./workspace-helpers";

const notes = [
  { id: "n-week", title: "周报", content: "本周 #work", age: 1 },
  { id: "n-blank", title: "", content: "", age: 2 },
];

test.describe("layouts", () => {
  for (const [mode, width] of [
    ["wide", 1280],
    ["medium", 900],
    ["narrow", 420],
  ] as const) {
    test(`${mode} at ${width} px`, async ({ page }) => {
      await page.setViewportSize({ width, height: 800 });
      await openWorkspace(page, "#/all");
      await seed(page, notes);
      const app = page.locator(".app");
      await expect(app).toHaveClass(new RegExp(`layout-${mode}`));
      if (mode === "wide") {
        // The sidebar shows, the first note opens by itself, the sidebar collapses and comes back.
        await expect(page.getByRole("complementary", { name: "导航" })).toBeVisible();
        await page.goto("/#/all");
        const first = await page.locator(".list-region .card").first().getAttribute("data-note-id");
        await expect(page).toHaveURL(new RegExp(`#/all/n/${first}$`));
        await expect(page).toHaveTitle("欢迎使用Tamblor · Tamblor");
        await page.getByRole("button", { name: "收起侧栏" }).click();
        await expect(page.getByRole("complementary", { name: "导航" })).toHaveCount(0);
        await page.getByRole("button", { name: "展开侧栏" }).click();
        await expect(page.getByRole("complementary", { name: "导航" })).toBeVisible();
      } else {
        await expect(page.getByRole("complementary", { name: "导航" })).toHaveCount(0);
        await page.getByRole("button", { name: "打开菜单" }).click();
        const drawer = page.getByRole("dialog", { name: "导航" });
        await expect(drawer).toBeVisible();
        await drawer.getByRole("button", { name: /^待办/ }).click();
        await expect(drawer).toHaveCount(0);
        await expect(page.locator(".pane-title")).toHaveText("待办");
        await page.goBack();
        await expect(page.locator(".pane-title")).toHaveText("全部笔记");
      }
      if (mode === "narrow") {
        await expect(page.getByRole("navigation", { name: "主要页面" })).toBeVisible();
        await expect(page.locator(".fab")).toBeVisible();
        await page.locator('[data-note-id="n-week"]').click();
        await expect(page.locator(".list-pane")).toBeHidden();
        await expect(page.getByRole("navigation", { name: "主要页面" })).toHaveCount(0);
        await page.goBack();
        await expect(cardTitles(page).first()).toBeVisible();
      }
    });
  }

  test("narrowing the window from wide with no note open shows the bottom bar and the floating button", async ({
    page,
  }) => {
    await page.setViewportSize({ width: 1280, height: 800 });
    await openWorkspace(page, "#/tag/empty");
    await expect(page.getByRole("heading", { name: "写点什么吧" })).toBeVisible();
    await expect(page.getByRole("navigation", { name: "主要页面" })).toHaveCount(0);
    await page.setViewportSize({ width: 420, height: 800 });
    await expect(page.getByRole("navigation", { name: "主要页面" })).toBeVisible();
    await expect(page.locator(".fab")).toBeVisible();
  });
});

test("routes follow back and forward; an unknown folder falls back to all notes", async ({ page }) => {
  await page.setViewportSize({ width: 900, height: 800 });
  await openWorkspace(page, "#/all");
  await seed(page, notes);
  await page.locator('[data-note-id="n-week"]').click();
  await expect(page).toHaveURL(/#\/all\/n\/n-week$/);
  await expect(page).toHaveTitle("周报 · Tamblor");
  await page.locator('[data-note-id="n-blank"]').click();
  await expect(page).toHaveTitle("Tamblor");
  await page.goBack();
  await expect(page).toHaveURL(/#\/all\/n\/n-week$/);
  await page.goForward();
  await expect(page).toHaveURL(/#\/all\/n\/n-blank$/);

  await page.goto("/#/folder/missing/n/n-week");
  await expect(page).toHaveURL(/#\/all\/n\/n-week$/);
});

test("global keys: the web edition needs Alt for a new note", async ({ page }) => {
  await page.setViewportSize({ width: 900, height: 800 });
  await openWorkspace(page, "#/tag/work");
  await page.locator("body").press("Control+n");
  await expect(page).toHaveURL(/#\/tag\/work$/);
  await page.locator("body").press("Control+Alt+n");
  await expect(page).toHaveURL(/#\/tag\/work\/n\/[0-9a-f-]{36}$/);
});

test("a global key pressed in the frame's first frame, before the browser paints, already works", async ({ page }) => {
  await openWorkspace(page, "#/all");
  await page.addInitScript(() => {
    new MutationObserver((_, watcher) => {
      if (!document.querySelector(".app")) return;
      watcher.disconnect();
      document.body.dispatchEvent(
        new KeyboardEvent("keydown", { key: ",", code: "Comma", ctrlKey: true, bubbles: true }),
      );
    }).observe(document, { childList: true, subtree: true });
  });
  await page.reload();
  await expect(page.getByRole("dialog", { name: /^设置/ })).toBeVisible();
});

test("Escape pressed as the navigation drawer appears, before the browser paints, closes it", async ({ page }) => {
  await page.setViewportSize({ width: 420, height: 800 });
  await openWorkspace(page, "#/all");
  await page.evaluate(() => {
    new MutationObserver((_, watcher) => {
      if (!document.querySelector(".drawer")) return;
      watcher.disconnect();
      document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", code: "Escape", bubbles: true }));
    }).observe(document.body, { childList: true, subtree: true });
  });
  await page.getByRole("button", { name: "打开菜单" }).click();
  await expect(page.getByRole("dialog", { name: "导航" })).toHaveCount(0);
});

test("inside the desktop host on a Mac: the root says so, the sidebar head is a drag strip, Ctrl+N needs no Alt, and the quit hook stores unsaved text", async ({
  page,
}) => {
  await page.addInitScript(() => {
    Object.defineProperty(navigator, "platform", { get: () => "MacIntel" });
    Object.defineProperty(window, "__TB_HOST__", { value: { core: { invoke: async () => null } } });
  });
  await page.setViewportSize({ width: 1280, height: 800 });
  await openWorkspace(page, "#/all");
  await expect(page.locator("html")).toHaveClass(/(^| )is-desktop( |$)/);
  await expect(page.locator("html")).toHaveClass(/(^| )mac-desktop( |$)/);
  await expect(page.locator(".side-head [data-tb-drag]")).toHaveCount(1);
  await page.locator("body").press("Control+n");
  await expect(page).toHaveURL(/#\/all\/n\/[0-9a-f-]{36}$/);
  const id = new URL(page.url()).hash.split("/").pop() ?? "";
  await expect(page.locator(".cm-content")).toBeFocused();
  await page.keyboard.type("退出前写下的");
  // The host's quit script awaits this before it ends the process: the text is stored by then.
  await page.evaluate(() => window.__tbFlush?.());
  expect(await noteContent(page, id)).toBe("退出前写下的");
  expect(await page.evaluate(() => navigator.serviceWorker.getRegistrations().then((r) => r.length))).toBe(0);
});

test("a reload without network is served from the shell cache", async ({ page, context }) => {
  await openWorkspace(page);
  await expect(cardTitles(page)).toHaveText(["欢迎使用Tamblor"]);
  await page.evaluate(async () => {
    await navigator.serviceWorker.ready;
  });
  // The worker copies what the first visit loaded; wait until the page itself is in the cache.
  await expect
    .poll(() => page.evaluate(async () => (await caches.open("tb-shell-v1")).keys().then((k) => k.length)), {
      timeout: 10_000,
    })
    .toBeGreaterThan(3);
  await context.setOffline(true);
  await page.reload();
  await expect(cardTitles(page)).toHaveText(["欢迎使用Tamblor"]);
  await context.setOffline(false);
});
