// Every popup menu from the keyboard alone: opening moves focus in, the arrows, Home and End move,
// Escape and Tab close and give focus back to the opener, the opener toggles one menu, and an
// entry chosen with Enter or Space does its job.
import { expect, test, type Locator, type Page } from "@playwright/test";
import { expectAccessible, LOOKS } from "./accessibility";
import { noteContent, openWorkspace, seed, SHOT_DIR } from "./workspace-helpers";

const NOTES = [
  { id: "n-a", title: "周报", content: "本周 #work 很忙", folder: "f-work", age: 1 },
  { id: "n-b", title: "菜谱", content: "番茄炒蛋 #home", age: 2 },
];
const FOLDERS = [{ id: "f-work", name: "工作" }];

const menu = (page: Page) => page.getByRole("menu");
const focusedItem = (page: Page) => page.locator("[role=menu] :focus");
/** The focused entry's label, without its key hint. */
const focusedLabel = (page: Page) => focusedItem(page).locator(".menu-label");

interface MenuCase {
  readonly name: string;
  /** The address to open, and the element whose key opens the menu. */
  readonly at: string;
  readonly opener: (page: Page) => Locator;
  /** The key that opens it from the focused opener. */
  readonly openKey?: string;
  /** Focus is placed on the opener here before the key (the toolbar's buttons are reached by Tab). */
  readonly prepare?: (page: Page) => Promise<void>;
  /** Where focus goes back after the menu closes, when not the opener. */
  readonly returnTo?: (page: Page) => Locator;
  /** The entries in order, as the arrows walk them. */
  readonly first: string;
  readonly last: string;
  /** The entry to choose, how many ArrowDown presses from the first it is, and what it does. */
  readonly choose: { readonly label: string; readonly downs: number; readonly key: "Enter" | " " };
  readonly done: (page: Page) => Promise<void>;
}

const inEditor = async (page: Page) => {
  await page.locator(".cm-content").click();
  await page.keyboard.press("Control+End");
};

const CASES: readonly MenuCase[] = [
  {
    name: "sort and display",
    at: "#/all",
    opener: (p) => p.getByRole("button", { name: "排序和显示" }),
    first: "最近修改",
    last: "网格",
    choose: { label: "标题", downs: 2, key: "Enter" },
    done: async (p) => {
      await expect(p.locator(".list-region .card .card-title-text")).toHaveText([/菜谱/, /欢迎/, /周报/]);
    },
  },
  {
    name: "template",
    at: "#/all",
    opener: (p) => p.getByRole("button", { name: "用模板新建" }),
    first: "读书笔记",
    last: "管理模板…",
    choose: { label: "会议记录", downs: 1, key: " " },
    done: async (p) => {
      await expect(p.locator(".cm-content")).toContainText("参与人");
    },
  },
  {
    name: "folder",
    at: "#/all",
    opener: (p) => p.locator(".sidebar").getByRole("button", { name: "「工作」的更多操作" }),
    first: "新建子文件夹",
    last: "删除文件夹",
    choose: { label: "重命名", downs: 1, key: "Enter" },
    done: async (p) => {
      await expect(p.getByRole("dialog", { name: "重命名文件夹" })).toBeVisible();
    },
  },
  {
    name: "tag",
    at: "#/all",
    opener: (p) => p.locator(".sidebar").getByRole("button", { name: "标签 work 的更多操作" }),
    first: "重命名标签",
    last: "从所有笔记里移除这个标签",
    choose: { label: "重命名标签", downs: 0, key: "Enter" },
    done: async (p) => {
      await expect(p.getByRole("dialog", { name: /重命名标签/ })).toBeVisible();
    },
  },
  {
    name: "note card",
    at: "#/all",
    opener: (p) => p.locator('.card[data-note-id="n-b"]'),
    openKey: "Shift+F10",
    first: "打开",
    last: "移到回收站",
    choose: { label: "移到回收站", downs: -1, key: "Enter" },
    done: async (p) => {
      await expect(p.locator('.card[data-note-id="n-b"]')).toHaveCount(0);
      await expect(p.locator(".toast-text")).toContainText("回收站");
    },
  },
  {
    name: "note actions",
    at: "#/all/n/n-b",
    opener: (p) => p.locator(".ed-head").getByRole("button", { name: "更多" }),
    first: "历史版本",
    last: "移到回收站",
    choose: { label: "移到回收站", downs: -1, key: "Enter" },
    done: async (p) => {
      await expect(p.locator('.card[data-note-id="n-b"]')).toHaveCount(0);
    },
  },
  {
    name: "toolbar more",
    at: "#/all/n/n-b",
    opener: (p) => p.getByRole("toolbar", { name: "格式" }).getByRole("button", { name: "更多" }),
    first: "分割线",
    last: "还没有常用语（在设置里添加）",
    choose: { label: "分割线", downs: 0, key: "Enter" },
    done: async (p) => {
      await expect.poll(() => noteContent(p, "n-b")).toContain("---");
    },
  },
  {
    name: "toolbar heading",
    at: "#/all/n/n-b",
    opener: (p) => p.getByRole("toolbar", { name: "格式" }).getByRole("button", { name: "标题" }),
    first: "大标题",
    last: "更小的标题",
    choose: { label: "中标题", downs: 1, key: " " },
    done: async (p) => {
      await expect.poll(() => noteContent(p, "n-b")).toMatch(/^## /);
    },
  },
  {
    name: "diary template",
    at: "#/diary",
    opener: (p) => p.getByRole("button", { name: "模板", exact: true }),
    first: "每日复盘",
    last: "晚间反思",
    choose: { label: "每日复盘", downs: 0, key: "Enter" },
    done: async (p) => {
      await expect(p.locator(".cm-content")).toContainText("今天发生了什么");
    },
  },
];

async function start(page: Page, width = 1400): Promise<void> {
  await page.setViewportSize({ width, height: 860 });
  await openWorkspace(page, "#/all");
  await seed(page, NOTES, FOLDERS);
}

async function openFromKeys(page: Page, c: MenuCase): Promise<void> {
  await page.goto(`/${c.at}`);
  if (c.at.includes("/n/")) await inEditor(page);
  await c.opener(page).focus();
  await page.keyboard.press(c.openKey ?? "Enter");
  await expect(menu(page)).toHaveCount(1);
}

for (const c of CASES) {
  test(`the ${c.name} menu works from the keyboard alone`, async ({ page }) => {
    await start(page);
    await openFromKeys(page, c);
    const opener = c.opener(page);
    if (c.openKey === undefined) {
      await expect(opener).toHaveAttribute("aria-haspopup", "menu");
      await expect(opener).toHaveAttribute("aria-expanded", "true");
    }
    await expect(focusedLabel(page)).toHaveText(c.first);
    await page.keyboard.press("End");
    await expect(focusedLabel(page)).toHaveText(c.last);
    await page.keyboard.press("Home");
    await expect(focusedLabel(page)).toHaveText(c.first);
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("ArrowDown");
    await expect(focusedLabel(page)).toHaveText(c.first);

    // Escape closes and gives the focus back; the opener says so.
    await page.keyboard.press("Escape");
    await expect(menu(page)).toHaveCount(0);
    await expect(opener).toBeFocused();
    if (c.openKey === undefined) await expect(opener).toHaveAttribute("aria-expanded", "false");

    // Tab closes as well and leaves the focus on the opener.
    await page.keyboard.press(c.openKey ?? "Enter");
    await expect(focusedLabel(page)).toHaveText(c.first);
    await page.keyboard.press("Tab");
    await expect(menu(page)).toHaveCount(0);
    await expect(opener).toBeFocused();

    // The opener toggles its one menu, by key and (a button) by pointer.
    await page.keyboard.press(c.openKey ?? "Enter");
    await expect(menu(page)).toHaveCount(1);
    await opener.press(c.openKey ?? "Enter");
    await expect(menu(page)).toHaveCount(0);
    if (c.openKey === undefined) {
      await opener.click();
      await expect(menu(page)).toHaveCount(1);
      await opener.click();
      await expect(menu(page)).toHaveCount(0);
    }

    // Choosing an entry with the keyboard runs it.
    await opener.press(c.openKey ?? "Enter");
    await expect(focusedLabel(page)).toHaveText(c.first);
    const moves = c.choose.downs < 0 ? ["End"] : Array<string>(c.choose.downs).fill("ArrowDown");
    for (const key of moves) await page.keyboard.press(key);
    await expect(focusedLabel(page)).toHaveText(c.choose.label);
    await page.keyboard.press(c.choose.key);
    await expect(menu(page)).toHaveCount(0);
    await c.done(page);
  });
}

test("the toolbar's more menu opened by the pointer takes the focus from the text and gives it back", async ({
  page,
}) => {
  await start(page);
  await page.goto("/#/all/n/n-b");
  await inEditor(page);
  const more = page.getByRole("toolbar", { name: "格式" }).getByRole("button", { name: "更多" });
  await more.click();
  await expect(focusedLabel(page)).toHaveText("分割线");
  await page.keyboard.press("Escape");
  await expect(menu(page)).toHaveCount(0);
  await expect(page.locator(".cm-content")).toBeFocused();
  await more.click();
  await more.click();
  await expect(menu(page)).toHaveCount(0);
});

test("a press on the card whose menu the menu key opened closes that menu and opens the note", async ({ page }) => {
  await start(page);
  const card = page.locator('.card[data-note-id="n-b"]');
  await card.focus();
  await page.keyboard.press("Shift+F10");
  await expect(focusedLabel(page)).toHaveText("打开");
  await card.click();
  await expect(menu(page)).toHaveCount(0);
  await expect(page).toHaveURL(/#\/all\/n\/n-b$/);
});

for (const [theme, width] of LOOKS) {
  test(`an open menu passes the accessibility scan, ${theme} at ${width} px`, async ({ page }) => {
    await page.emulateMedia({ colorScheme: theme });
    await start(page, width);
    await page.getByRole("button", { name: "排序和显示" }).focus();
    await page.keyboard.press("Enter");
    await expect(focusedLabel(page)).toHaveText("最近修改");
    await expectAccessible(page, `sort menu ${theme} ${width}`);
    await page.screenshot({ path: `${SHOT_DIR}/menu-keys-${theme}-${width}.png` });
  });
}
