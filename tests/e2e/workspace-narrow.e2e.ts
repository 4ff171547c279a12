// The narrow layout by touch: following note links without a keyboard and coming back to the
// list, a format toolbar that shows it scrolls, and no key hints in the drawer.
import { expect, test, type Page } from "@playwright/test";
import { expectAccessible } from "./accessibility";
import { openWorkspace, seed, SHOT_DIR } from "./workspace-helpers";

test.use({ hasTouch: true, viewport: { width: 420, height: 800 } });

const notes = [
  { id: "note-first", title: "甲", content: "去看 [乙](tb://note/note-second) 吧", age: 1 },
  { id: "note-second", title: "乙", content: "再去 [丙](tb://note/note-third)", age: 2 },
  { id: "note-third", title: "丙", content: "丙的正文 #work", age: 3 },
];

/** Taps the note link in the open note's preview. */
async function followInPreview(page: Page, label: string): Promise<void> {
  await page.getByRole("button", { name: "预览排版效果" }).tap();
  await page.locator(".prose .note-link", { hasText: label }).tap();
}

test("notes followed from one to another by touch, then 返回列表 goes to the list", async ({ page }) => {
  await openWorkspace(page, "#/all");
  await seed(page, notes);
  await page.locator('[data-note-id="note-first"]').tap();
  await followInPreview(page, "乙");
  await expect(page).toHaveURL(/#\/all\/n\/note-second$/);
  await followInPreview(page, "丙");
  await expect(page).toHaveURL(/#\/all\/n\/note-third$/);
  await page.getByRole("button", { name: "返回列表" }).tap();
  await expect(page).toHaveURL(/#\/all$/);
  await expect(page.locator(".list-pane")).toBeVisible();
  await expect(page.getByRole("navigation", { name: "主要页面" })).toBeVisible();
  // The notes stay ahead in history.
  await page.goForward();
  await expect(page).toHaveURL(/#\/all\/n\/note-first$/);
});

test("a note opened straight from an address goes back to its list in place", async ({ page }) => {
  await openWorkspace(page, "#/all");
  await seed(page, notes);
  await page.goto("/#/tag/work/n/note-third");
  await page.getByRole("button", { name: "返回列表" }).tap();
  await expect(page).toHaveURL(/#\/tag\/work$/);
  await expect(page.locator(".list-pane")).toBeVisible();
});

test("no key hints in the drawer at this width, nor in the wide sidebar under a finger", async ({ page }) => {
  await openWorkspace(page, "#/all");
  await page.getByRole("button", { name: "打开菜单" }).tap();
  const drawer = page.getByRole("dialog", { name: "导航" });
  await expect(drawer.getByRole("button", { name: /^搜索或跳转…/ })).toBeVisible();
  await expect(drawer.locator("kbd")).toBeHidden();
  await page.setViewportSize({ width: 1400, height: 800 });
  await expect(page.locator(".sidebar .side-search")).toBeVisible();
  await expect(page.locator(".sidebar .side-search kbd")).toBeHidden();
});

test.describe("with a mouse and keyboard", () => {
  test.use({ hasTouch: false, viewport: { width: 1400, height: 800 } });
  test("the wide sidebar keeps its key hint", async ({ page }) => {
    await openWorkspace(page, "#/all");
    await expect(page.locator(".sidebar .side-search kbd")).toBeVisible();
  });
});

/** Which ends of the format toolbar fade out, and whether its buttons run past its width. */
function toolbarEdges(page: Page) {
  return page.locator(".fmt-bar").evaluate((el) => ({
    overflows: el.scrollWidth > el.clientWidth,
    fade: getComputedStyle(el).maskImage !== "none",
    start: el.classList.contains("is-clipped-start"),
    end: el.classList.contains("is-clipped-end"),
  }));
}

test("the cut-off format toolbar fades at the edge that hides buttons", async ({ page }) => {
  await openWorkspace(page, "#/all");
  await seed(page, notes);
  await page.locator('[data-note-id="note-first"]').tap();
  await expect.poll(() => toolbarEdges(page)).toEqual({ overflows: true, fade: true, start: false, end: true });
  await page.locator(".fmt-bar").evaluate((el) => (el.scrollLeft = el.scrollWidth));
  await expect.poll(() => toolbarEdges(page)).toEqual({ overflows: true, fade: true, start: true, end: false });
  await page.screenshot({ path: `${SHOT_DIR}/narrow-toolbar-end.png` });
  await page.locator(".fmt-bar").evaluate((el) => (el.scrollLeft = 60));
  await expect.poll(() => toolbarEdges(page)).toEqual({ overflows: true, fade: true, start: true, end: true });
  // Wide enough for every button: no fade.
  await page.setViewportSize({ width: 1400, height: 800 });
  await expect.poll(() => toolbarEdges(page)).toEqual({ overflows: false, fade: false, start: false, end: false });
});

for (const theme of ["light", "dark"] as const) {
  for (const width of [420, 1400]) {
    test(`the note with its toolbar and the drawer read well: ${theme} ${width}`, async ({ page }) => {
      await page.emulateMedia({ colorScheme: theme });
      await page.setViewportSize({ width, height: 800 });
      await openWorkspace(page, "#/all");
      await seed(page, notes);
      await page.goto("/#/all/n/note-first");
      await expect(page.locator(".fmt-bar")).toBeVisible();
      await expectAccessible(page, `note ${theme} ${width}`);
      await page.screenshot({ path: `${SHOT_DIR}/note-toolbar-${theme}-${width}.png` });
      await page.getByRole("button", { name: "预览排版效果" }).tap();
      await expect(page.locator(".prose .note-link")).toBeVisible();
      await expectAccessible(page, `preview ${theme} ${width}`);
      if (width === 420) {
        await page.getByRole("button", { name: "返回列表" }).tap();
        await page.getByRole("button", { name: "打开菜单" }).tap();
        await expect(page.getByRole("dialog", { name: "导航" })).toBeVisible();
        await expectAccessible(page, `drawer ${theme} ${width}`);
        await page.screenshot({ path: `${SHOT_DIR}/drawer-${theme}-${width}.png` });
      }
    });
  }
}

test.describe("a window made narrow just after its first paint", () => {
  test.use({ hasTouch: false, viewport: { width: 1400, height: 800 } });

  // The width's media query reports its change only with the next frame; a window that turns
  // narrow between the list's paint and the automatic open it schedules is shown as the list.
  test("opens no note by itself", async ({ page }) => {
    await page.addInitScript(() => {
      let narrow = false;
      const real = window.matchMedia.bind(window);
      window.matchMedia = (query: string) => {
        const list = real(query);
        if (query !== "(max-width: 760px)" && query !== "(min-width: 1080px)") return list;
        return new Proxy(list, {
          get(target, key) {
            if (key === "matches") return narrow ? query.startsWith("(max-") : target.matches;
            const value: unknown = Reflect.get(target, key, target);
            return typeof value === "function" ? value.bind(target) : value;
          },
        });
      };
      const frame = window.requestAnimationFrame.bind(window);
      window.requestAnimationFrame = (run) =>
        frame((time) => {
          run(time);
          if (document.querySelector(".card")) narrow = true;
        });
    });
    await openWorkspace(page, "#/all");
    await expect(page.locator(".card")).toHaveCount(1);
    // Two paints and the tasks after them: any automatic open scheduled before has run by now.
    await page.evaluate(async () => {
      for (let i = 0; i < 2; i++) await new Promise((r) => requestAnimationFrame(() => setTimeout(r)));
    });
    await expect(page).toHaveURL(/#\/all$/);
  });
});
