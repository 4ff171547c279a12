// The workspace's faces and spacing as a reader meets them: the Latin letters of the interface,
// even gaps between note cards, room at the edges of panes and dialogs, and toasts kept off the
// text being written.
import { expect, test, type Locator, type Page } from "@playwright/test";
import { openWorkspace, seed } from "./workspace-helpers";

const NOTES = [
  { id: "n-long", title: "长的", content: "一段很长的预览文字，".repeat(12), age: 1 },
  { id: "n-short", title: "Weekly plan", content: "short", age: 2 },
  { id: "n-none", title: "只有标题", content: "", age: 3 },
  { id: "n-info", title: "信息", content: "# 开头\n正文", age: 4 },
  { id: "n-gone", title: "旧的", content: "不要了", deletedAt: Date.now(), age: 5 },
];

async function start(page: Page, width = 1400): Promise<void> {
  await page.setViewportSize({ width, height: 900 });
  await openWorkspace(page, "#/all");
  await seed(page, NOTES);
}

const rect = (el: Locator) => el.evaluate((n) => n.getBoundingClientRect().toJSON() as DOMRect);

test("Latin letters of the interface are drawn in the face made to sit with the Chinese one", async ({ page }) => {
  await start(page);
  const cdp = await page.context().newCDPSession(page);
  const { root } = await cdp.send("DOM.getDocument");
  await cdp.send("CSS.enable");
  const fontsOf = async (selector: string) => {
    const { nodeId } = await cdp.send("DOM.querySelector", { nodeId: root.nodeId, selector });
    const { fonts } = await cdp.send("CSS.getPlatformFontsForNode", { nodeId });
    return fonts.map((f) => f.familyName);
  };
  for (const selector of [
    `.card[data-note-id="n-short"] .card-title-text`,
    `.card[data-note-id="n-short"] .card-preview`,
  ]) {
    expect(await fontsOf(selector), selector).toEqual(["Noto Sans CJK SC"]);
  }
  await cdp.detach();
});

test("note cards keep even gaps whether their preview is long, short or missing", async ({ page }) => {
  await start(page);
  const ids = ["n-long", "n-short", "n-none", "n-info"];
  const gaps: number[] = [];
  const under: number[] = [];
  for (let i = 0; i < ids.length; i++) {
    const card = page.locator(`.card[data-note-id="${ids[i]}"]`);
    const meta = await rect(card.locator(".card-meta"));
    under.push(Math.round((await rect(card)).bottom - meta.bottom));
    if (i + 1 < ids.length) {
      const nextTitle = await rect(page.locator(`.card[data-note-id="${ids[i + 1]}"] .card-title`));
      gaps.push(Math.round(nextTitle.top - meta.bottom));
    }
  }
  expect(new Set(under).size, `space under the meta line: ${under}`).toBe(1);
  expect(new Set(gaps).size, `meta line to the next title: ${gaps}`).toBe(1);
});

test("the trash's 清空 and the note-info dialog keep clear of their edges", async ({ page }) => {
  await start(page);
  await page.goto("/#/trash");
  const empty = await rect(page.getByRole("button", { name: "清空" }));
  const filter = await rect(page.locator(".filter-input"));
  expect(empty.right, "清空 ends where the filter field does, inside the pane's margin").toBe(filter.right);

  await page.goto("/#/all/n/n-info");
  await page.locator(".ed-actions").getByRole("button", { name: "更多" }).click();
  await page.getByRole("menuitem", { name: "笔记信息、目录和反向链接" }).click();
  const dialog = page.getByRole("dialog", { name: "笔记信息" });
  await expect(dialog).toBeVisible();
  const box = await rect(dialog);
  const last = await rect(dialog.locator(".dialog-body > :last-child"));
  expect(box.bottom - last.bottom, "last section to the dialog's bottom").toBeGreaterThanOrEqual(16);
});

for (const [layout, width] of [
  ["wide", 1400],
  ["medium", 900],
] as const) {
  test(`toasts stay off the text column in the ${layout} layout`, async ({ page }) => {
    await start(page, width);
    await page.goto("/#/all/n/n-long");
    const body = page.locator(".ed-pane .cm-content");
    await body.click();
    for (let i = 0; i < 3; i++) {
      await page.keyboard.type("字");
      await page.keyboard.press("Control+s");
    }
    await page.locator(".ed-actions").getByRole("button", { name: "更多" }).click();
    await page.getByRole("menuitem", { name: "复制笔记链接" }).click();
    await expect(page.locator(".toast").first()).toBeVisible();
    const column = await rect(page.locator(".ed-sheet .cm-editor"));
    for (const toast of await page.locator(".toast").all()) {
      const t = await rect(toast);
      expect(
        t.right <= column.left || t.left >= column.right,
        `toast ${t.left}–${t.right} beside ${column.left}–${column.right}`,
      ).toBe(true);
    }
  });
}
