// The command palette in the browser: opened by the key and by the sidebar, finding notes by a
// Chinese word and by a tag, running a command, its keys; then every workspace shortcut at work.
import { expect, test, type Page } from "@playwright/test";
import { expectAccessible, LOOKS } from "./accessibility";
import { openWorkspace, seed, SHOT_DIR } from "./workspace-helpers";

const NOTES = [
  { id: "n-lake", title: "湖边散步", content: "傍晚的湖面很安静 #散步", age: 1 },
  { id: "n-plan", title: "Plan", content: "年底的计划 #work", age: 2 },
  { id: "n-bill", title: "账单", content: "水电费 #work", age: 3 },
];

const palette = (page: Page) => page.locator(".dialog.palette");
const field = (page: Page) => page.getByRole("combobox", { name: "搜索或跳转" });
const optionIds = (page: Page) =>
  page.locator("#palette-list [role=option]").evaluateAll((els) => els.map((e) => e.id));

async function start(page: Page, width = 1400): Promise<void> {
  await page.setViewportSize({ width, height: 860 });
  await openWorkspace(page, "#/all");
  await seed(page, NOTES);
}

test("Ctrl+K opens the palette; a Chinese word and a tag find their notes; Enter opens the hit", async ({ page }) => {
  await start(page);
  await page.locator("body").press("Control+k");
  await expect(field(page)).toBeFocused();
  // An empty query: the opening commands (the settings ones once that dialog is built in),
  // then the newest notes: the welcome note, just made, and the seeded ones.
  const empty = await optionIds(page);
  const commands = empty.filter((id) => !id.startsWith("pal-r:"));
  expect(commands.slice(0, 6)).toEqual([
    "pal-c:new",
    "pal-c:diary",
    "pal-n:all",
    "pal-n:diary",
    "pal-n:todo",
    "pal-n:trash",
  ]);
  expect(["pal-c:settings", "pal-c:sync"]).toEqual(expect.arrayContaining(commands.slice(6)));
  expect(empty.slice(commands.length)).toHaveLength(4);
  expect(empty.slice(-3)).toEqual(["pal-r:n-lake", "pal-r:n-plan", "pal-r:n-bill"]);
  await expect(page.locator("#pal-c\\:new")).toHaveAttribute("aria-selected", "true");

  await field(page).fill("湖面");
  await expect.poll(() => optionIds(page)).toEqual(["pal-s:n-lake"]);
  await expect(page.locator("#pal-s\\:n-lake .palette-snippet mark.hit")).toHaveText("湖面");
  await expect(field(page)).toHaveAttribute("aria-activedescendant", "pal-s:n-lake");

  await field(page).fill("#work");
  await expect.poll(() => optionIds(page)).toEqual(["pal-t:work", "pal-s:n-plan", "pal-s:n-bill"]);
  // Arrows wrap; a new query puts the highlight back on the first item.
  await field(page).press("ArrowUp");
  await expect(page.locator("#pal-s\\:n-bill")).toHaveClass(/is-active/);
  await field(page).press("ArrowDown");
  await expect(page.locator("#pal-t\\:work")).toHaveClass(/is-active/);
  await field(page).press("ArrowDown");
  await field(page).press("Enter");
  await expect(palette(page)).toHaveCount(0);
  await expect(page).toHaveURL(/\/n\/n-plan$/);

  await page.locator("body").press("Control+k");
  await field(page).fill("没有的词");
  await expect(page.locator(".palette-empty")).toHaveText("没有找到和「没有的词」有关的内容");
  await field(page).press("ArrowDown");
  await field(page).press("Enter");
  await expect(palette(page)).toHaveCount(1);
  await field(page).press("Escape");
  await expect(palette(page)).toHaveCount(0);
});

test("the sidebar button opens one palette; a command runs and closes it", async ({ page }) => {
  await start(page);
  await page.getByRole("button", { name: "搜索或跳转…" }).click();
  await expect(field(page)).toBeFocused();
  // The key while the palette is open opens no second one.
  await field(page).press("Control+k");
  await expect(palette(page)).toHaveCount(1);
  await field(page).fill("深色");
  await page.locator("#pal-c\\:dark").click();
  await expect(palette(page)).toHaveCount(0);
  await expect(page.locator("html")).toHaveAttribute("data-theme", "dark");
  await expect(page.locator(".toast-text")).toHaveText("外观已切换为「深色」");
  // A tag command shows the tag's notes.
  await page.locator("body").press("Control+k");
  await field(page).fill("#散步");
  await field(page).press("Enter");
  await expect(page).toHaveURL(/#\/tag\/%E6%95%A3%E6%AD%A5/);
});

test("a template item starts a note from the template, a diary one today's entry, the caret at its mark", async ({
  page,
}) => {
  await start(page);
  const text = () =>
    page
      .locator(".ed-pane .cm-content")
      .evaluate((el) => [...el.querySelectorAll(".cm-line")].map((l) => l.textContent).join("\n"));
  const runTemplate = async (query: string, id: string, label: string) => {
    await page.locator("body").press("Control+k");
    await field(page).fill(query);
    await expect(page.locator(`#pal-tpl\\:${id} .palette-label`)).toHaveText(label);
    await expect(page.locator(`#pal-tpl\\:${id} .palette-hint`)).toHaveText("模板");
    while ((await field(page).getAttribute("aria-activedescendant")) !== `pal-tpl:${id}`)
      await field(page).press("ArrowDown");
    await field(page).press("Enter");
    await expect(palette(page)).toHaveCount(0);
    await expect(page.locator(".ed-pane .cm-content")).toBeFocused();
  };

  await runTemplate("会议", "note_meeting", "新建：会议记录");
  await page.keyboard.type("周会");
  await expect(page.locator(".ed-status-text")).toHaveText("已保存");
  expect((await text()).split("\n").slice(2, 3)).toEqual(["- 主题：周会"]);
  await expect(page.locator(".ed-pane .cm-content")).not.toContainText("{{");
  await expect(page).toHaveURL(/#\/all\/n\/[0-9a-f-]{36}$/);

  await runTemplate("三件好事", "diary_good", "写日记：三件好事");
  await page.keyboard.type("晴天");
  await expect(page.locator(".ed-status-text")).toHaveText("已保存");
  expect(await text()).toBe("今天发生的三件好事，和它们为什么发生：\n\n1. 晴天\n\n2. \n\n3. \n");
  await page.goto("/#/diary");
  await expect(page.locator(".diary-view .card .card-title-text")).toHaveText([/今天发生的三件好事/]);
});

for (const [theme, width] of LOOKS) {
  test(`the palette passes the accessibility scan, ${theme} at ${width} px`, async ({ page }) => {
    await page.emulateMedia({ colorScheme: theme });
    await start(page, width);
    await page.locator("body").press("Control+k");
    await field(page).fill("#work");
    await expect(page.locator("#pal-s\\:n-plan")).toBeVisible();
    await expectAccessible(page, `palette ${theme} ${width}`);
    await page.screenshot({ path: `${SHOT_DIR}/palette-${theme}-${width}.png` });
  });
}

interface Shortcut {
  readonly keys: string;
  /** Where the keys are pressed: the page, the open note's text or its title field. */
  readonly setup: (page: Page) => Promise<void>;
  /** Given the address before the keys. */
  readonly check: (page: Page, before: string) => Promise<void>;
}

const inText = (text: string) => async (page: Page) => {
  await page.goto("/#/all/n/n-bill");
  await page.locator(".cm-content").click();
  await page.keyboard.press("Control+End");
  if (text) await page.keyboard.type(text);
};
const onList = async (page: Page) => {
  await page.goto("/#/all");
  // The wide frame opens the first note by itself; the keys then go to the page, not a field.
  await expect(page).toHaveURL(/#\/all\/n\//);
  await expect(page.locator(".cm-content")).toBeVisible();
  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
};
const line = (page: Page) => page.locator(".cm-content .cm-line").last();

/** The sort menu opened from the keyboard, its first entry focused. */
const sortMenuOpen = async (page: Page) => {
  await onList(page);
  await page.getByRole("button", { name: "排序和显示" }).focus();
  await page.keyboard.press("Enter");
  await expect(page.locator("[role=menu] :focus .menu-label")).toHaveText("最近修改");
};
const focusedEntry = (page: Page) => page.locator("[role=menu] :focus .menu-label");
const sortButton = (page: Page) => page.getByRole("button", { name: "排序和显示" });

/** A prompt open with the focus on one end of its focusable elements (marked data-end). */
const dialogAt = (end: "first" | "last") => async (page: Page) => {
  await onList(page);
  await page.locator(".sidebar").getByRole("button", { name: "新建文件夹" }).click();
  await expect(page.getByRole("dialog", { name: "新建文件夹" })).toBeVisible();
  await page.getByRole("dialog").evaluate((box) => {
    const all = [...box.querySelectorAll<HTMLElement>("button:not([disabled]), input, textarea, [tabindex='0']")];
    all[0].dataset.end = "first";
    all[all.length - 1].dataset.end = "last";
  });
  await page.locator(`[role=dialog] [data-end=${end}]`).focus();
};
const focusedEnd = (page: Page, end: "first" | "last") =>
  expect(page.locator(`[role=dialog] [data-end=${end}]`)).toBeFocused();

const SHORTCUTS: readonly Shortcut[] = [
  { keys: "Control+k", setup: onList, check: async (p) => expect(field(p)).toBeFocused() },
  { keys: "Control+k", setup: inText("在编辑器里"), check: async (p) => expect(field(p)).toBeFocused() },
  { keys: "Meta+k", setup: onList, check: async (p) => expect(field(p)).toBeFocused() },
  {
    keys: "Control+Alt+n",
    setup: onList,
    check: async (p, before) => {
      await expect(p).toHaveURL(/#\/all\/n\/[0-9a-f-]{36}$/);
      expect(p.url()).not.toBe(before);
      await expect(p.locator(".cm-content")).toBeFocused();
    },
  },
  // In the browser the plain key is the browser's: nothing happens here.
  { keys: "Control+n", setup: onList, check: async (p, before) => expect(p.url()).toBe(before) },
  {
    keys: "Control+,",
    setup: onList,
    check: async (p) => expect(p.getByRole("dialog", { name: /^设置/ })).toBeVisible(),
  },
  {
    keys: "Control+s",
    setup: inText(" 改"),
    check: async (p) => expect(p.locator(".toast-text")).toHaveText("已保存"),
  },
  {
    keys: "Control+Shift+P",
    setup: inText(""),
    check: async (p) => expect(p.locator(".ed-pane")).toHaveClass(/is-preview/),
  },
  { keys: "Control+Shift+F", setup: inText(""), check: async (p) => expect(p.locator(".app")).toHaveClass(/is-zen/) },
  { keys: "Control+b", setup: inText(" 粗"), check: async (p) => expect(line(p)).toContainText("**") },
  { keys: "Control+i", setup: inText(" 斜"), check: async (p) => expect(line(p)).toContainText("*斜体文字*") },
  { keys: "Control+e", setup: inText(" 码"), check: async (p) => expect(line(p)).toContainText("`代码`") },
  { keys: "Control+Shift+X", setup: inText(" 删"), check: async (p) => expect(line(p)).toContainText("~~") },
  { keys: "Control+Shift+K", setup: inText(" 链"), check: async (p) => expect(line(p)).toContainText("](") },
  {
    keys: "Control+z",
    setup: inText("撤销我"),
    check: async (p) => expect(p.locator(".cm-content")).not.toContainText("撤销我"),
  },
  { keys: "Control+f", setup: inText(""), check: async (p) => expect(p.locator(".cm-search")).toBeVisible() },
  { keys: "[", setup: inText(" ["), check: async (p) => expect(p.locator(".cm-tooltip-autocomplete")).toBeVisible() },
  // "#" and the tag's first letter.
  {
    keys: "w",
    setup: inText(" #"),
    check: async (p) => expect(p.locator(".cm-tooltip-autocomplete")).toContainText("work"),
  },
  {
    keys: "ArrowUp",
    setup: async (p) => {
      await inText("")(p);
      await p.keyboard.press("Control+Home");
    },
    check: async (p) => expect(p.getByRole("textbox", { name: "标题" })).toBeFocused(),
  },
  {
    keys: "Enter",
    setup: async (p) => {
      await p.goto("/#/all/n/n-bill");
      await p.getByRole("textbox", { name: "标题" }).click();
    },
    check: async (p) => expect(p.locator(".cm-content")).toBeFocused(),
  },
  {
    keys: "ArrowDown",
    setup: async (p) => {
      await onList(p);
      await p.locator('.card[data-note-id="n-lake"]').focus();
    },
    check: async (p) => expect(p.locator('.card[data-note-id="n-plan"]')).toBeFocused(),
  },
  {
    keys: "Enter",
    setup: async (p) => {
      await onList(p);
      await p.locator('.card[data-note-id="n-bill"]').focus();
    },
    check: async (p) => expect(p).toHaveURL(/#\/all\/n\/n-bill$/),
  },
  {
    keys: "Escape",
    setup: async (p) => {
      await onList(p);
      await p.getByRole("searchbox", { name: "筛选当前列表" }).fill("湖面");
    },
    check: async (p) => expect(p.getByRole("searchbox", { name: "筛选当前列表" })).toHaveValue(""),
  },
  {
    keys: "Escape",
    setup: async (p) => {
      await onList(p);
      await p.locator('.card[data-note-id="n-plan"]').click({ button: "right" });
      await p.getByRole("menuitem", { name: "多选" }).click();
      await expect(p.locator(".note-list")).toHaveClass(/is-selecting/);
    },
    check: async (p) => expect(p.locator(".note-list")).not.toHaveClass(/is-selecting/),
  },
  {
    keys: "Escape",
    setup: async (p) => {
      await onList(p);
      await p.locator('.card[data-note-id="n-plan"]').click({ button: "right" });
      await p.getByRole("menuitem", { name: "移动到…" }).click();
      await expect(p.getByRole("dialog")).toBeVisible();
    },
    check: async (p) => expect(p.getByRole("dialog")).toHaveCount(0),
  },
  // Popup menus: the arrows move with wrap, Escape and Tab close and give the focus back.
  { keys: "ArrowDown", setup: sortMenuOpen, check: async (p) => expect(focusedEntry(p)).toHaveText("创建时间") },
  { keys: "ArrowUp", setup: sortMenuOpen, check: async (p) => expect(focusedEntry(p)).toHaveText("网格") },
  {
    keys: "Escape",
    setup: sortMenuOpen,
    check: async (p) => {
      await expect(p.getByRole("menu")).toHaveCount(0);
      await expect(sortButton(p)).toBeFocused();
    },
  },
  {
    keys: "Tab",
    setup: sortMenuOpen,
    check: async (p) => {
      await expect(p.getByRole("menu")).toHaveCount(0);
      await expect(sortButton(p)).toBeFocused();
    },
  },
  // Dialogs keep Tab inside: past the last element to the first, and back.
  { keys: "Tab", setup: dialogAt("last"), check: async (p) => focusedEnd(p, "first") },
  { keys: "Shift+Tab", setup: dialogAt("first"), check: async (p) => focusedEnd(p, "last") },
  {
    keys: "Escape",
    setup: async (p) => {
      await p.setViewportSize({ width: 420, height: 860 });
      await p.goto("/#/all");
      await p.getByRole("button", { name: "打开菜单" }).click();
      await expect(p.getByRole("dialog", { name: "导航" })).toBeVisible();
    },
    check: async (p) => {
      await expect(p.getByRole("dialog", { name: "导航" })).toHaveCount(0);
      await p.setViewportSize({ width: 1400, height: 860 });
    },
  },
];

/**
 * The about pane's list, each row with the keys of the table above that prove it works, so a row
 * that names a key nothing answers (or one the table does not drive) fails here.
 */
const LISTED: ReadonlyArray<readonly [string, string, readonly string[]]> = [
  ["Ctrl K", "搜索笔记、执行命令", ["Control+k", "Meta+k"]],
  ["Ctrl N", "新建笔记（浏览器里是 Ctrl/⌘ Alt N）", ["Control+Alt+n"]],
  ["Ctrl S", "立即保存（平时停手后会自动保存）", ["Control+s"]],
  ["Ctrl ⇧ P", "预览 / 回到编辑", ["Control+Shift+P"]],
  ["Ctrl ⇧ F", "沉浸写作（隐藏侧栏和列表）", ["Control+Shift+F"]],
  ["Ctrl ,", "打开设置", ["Control+,"]],
  ["Ctrl B / I / E", "粗体 / 斜体 / 行内代码", ["Control+b", "Control+i", "Control+e"]],
  ["Ctrl ⇧ X", "删除线", ["Control+Shift+X"]],
  ["Ctrl ⇧ K", "插入链接", ["Control+Shift+K"]],
  ["Ctrl Z / ⇧ Z", "撤销 / 重做", ["Control+z"]],
  ["Ctrl F", "在这篇笔记里查找", ["Control+f"]],
  ["[[", "链接到另一篇笔记", ["["]],
  ["#标签", "给笔记打标签", ["w"]],
  ["Esc", "退出沉浸写作 / 关闭预览 / 返回", ["Escape"]],
];

test("the about pane lists every shortcut, each one the table above drives", async ({ page }) => {
  const driven = new Set(SHORTCUTS.map((s) => s.keys));
  for (const [, , keys] of LISTED) for (const k of keys) expect(driven, k).toContain(k);
  await start(page);
  await page.keyboard.press("Control+,");
  await page.getByRole("tab", { name: "快捷键与关于" }).click();
  const rows = await page
    .locator(".shortcut-list > div")
    .evaluateAll((els) => els.map((e) => [e.querySelector("dt")?.textContent, e.querySelector("dd")?.textContent]));
  expect(rows).toEqual(LISTED.map(([k, what]) => [k, what]));
});

test("every workspace shortcut does its job", async ({ page }) => {
  await start(page);
  for (const s of SHORTCUTS) {
    await test.step(`${s.keys}`, async () => {
      await s.setup(page);
      const before = page.url();
      await page.keyboard.press(s.keys);
      await s.check(page, before);
      // Back to a quiet window: no layer open, no zen, no preview.
      await page.keyboard.press("Escape");
      await page.keyboard.press("Escape");
      await expect(page.locator(".layer")).toHaveCount(0);
      await expect(page.locator(".app")).not.toHaveClass(/is-zen/);
    });
  }
});

test("Escape leaves zen writing and the preview, in that order of what is shown", async ({ page }) => {
  await start(page);
  await inText("")(page);
  await page.keyboard.press("Control+Shift+F");
  await page.keyboard.press("Control+Shift+P");
  await expect(page.locator(".ed-pane")).toHaveClass(/is-preview/);
  await page.keyboard.press("Escape");
  await expect(page.locator(".ed-pane")).not.toHaveClass(/is-preview/);
  await expect(page.locator(".app")).toHaveClass(/is-zen/);
  await page.keyboard.press("Escape");
  await expect(page.locator(".app")).not.toHaveClass(/is-zen/);
  // Redo brings back what undo took.
  await page.locator(".cm-content").click();
  await page.keyboard.press("Control+End");
  await page.keyboard.type("再来");
  await page.keyboard.press("Control+z");
  await page.keyboard.press("Control+Shift+Z");
  await expect(page.locator(".cm-content")).toContainText("再来");
});

test("Escape pressed straight after zen writing starts, before the next frame, leaves it", async ({ page }) => {
  await start(page);
  await inText("")(page);
  // Both keys in one task: the window's handler must see zen on without waiting for a redraw.
  await page.evaluate(() => {
    const key = (init: KeyboardEventInit) =>
      document.activeElement?.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }));
    key({ key: "F", code: "KeyF", ctrlKey: true, shiftKey: true });
    key({ key: "Escape", code: "Escape" });
  });
  await expect(page.locator(".app")).not.toHaveClass(/is-zen/);
});
