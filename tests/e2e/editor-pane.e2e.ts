// The editor pane on the browser's real IndexedDB: autosave and its ceiling, drafts, flushes on
// leaving and on closing the page, and store changes that meet unsaved text.
import { expect, test, type Page } from "@playwright/test";

const HARNESS = "/__harness/editor-pane.html";

async function boot(page: Page, query = "") {
  await page.goto(HARNESS + query);
  await page.waitForSelector("body[data-ready]");
}

/** Creates a note in the store and opens the pane on it. */
async function openNote(page: Page, init: { title?: string; content?: string } = {}): Promise<string> {
  await boot(page);
  const id = await page.evaluate((i) => window.__tb.repo.createNote(i).then((n) => n.id), init);
  await boot(page, `?note=${id}`);
  await page.waitForSelector(".cm-content");
  return id;
}

const stored = (page: Page, id: string) =>
  page.evaluate(
    (i) => window.__tb.repo.getNote(i).then((n) => (n ? { title: n.title, content: n.content } : null)),
    id,
  );
const editorText = (page: Page) => page.evaluate(() => window.__tb.text());
const status = (page: Page) => page.locator(".ed-status-text");

test.describe("autosave", () => {
  test("waits for a pause, then stores the text and shows 已保存", async ({ page }) => {
    const id = await openNote(page, { content: "开头" });
    await page.locator(".cm-content").click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("，接着写");
    await expect(status(page)).toHaveText("未保存");
    expect((await stored(page, id))?.content).toBe("开头");
    await expect(status(page)).toHaveText("已保存");
    expect((await stored(page, id))?.content).toBe("开头，接着写");
    await expect(page.locator(".ed-count")).toHaveText("6 字 · 约 1 分钟");
  });

  test("stores during continuous typing, not only after it stops", async ({ page }) => {
    const id = await openNote(page);
    await page.locator(".cm-content").click();
    let typed = "";
    let savedWhileTyping = "";
    // One key every 500 ms never leaves the 800 ms pause; the ceiling must still save.
    for (let i = 0; i < 18 && !savedWhileTyping; i++) {
      const ch = String.fromCharCode(97 + (i % 26));
      await page.keyboard.type(ch);
      typed += ch;
      await page.waitForTimeout(500);
      savedWhileTyping = (await stored(page, id))?.content ?? "";
    }
    expect(savedWhileTyping.length).toBeGreaterThan(0);
    expect(typed.startsWith(savedWhileTyping)).toBe(true);
  });

  test("Ctrl+S stores at once and says so", async ({ page }) => {
    const id = await openNote(page);
    await page.locator(".cm-content").click();
    await page.keyboard.type("马上存");
    await page.keyboard.press("Control+s");
    await expect(page.getByText("已保存", { exact: true }).last()).toBeVisible();
    expect((await stored(page, id))?.content).toBe("马上存");
  });
});

test.describe("drafts", () => {
  test("a draft opened and closed without typing creates nothing", async ({ page }) => {
    await boot(page, "?draft=1");
    const id = await page.evaluate(() => window.__tb.noteId!);
    await page.evaluate(() => window.__tb.show(null));
    await page.waitForTimeout(100);
    expect(await stored(page, id)).toBeNull();
    expect(await page.evaluate(() => window.__tb.appStore.get().draft)).toBeNull();
  });

  test("the first save of a draft creates the note under the draft's id", async ({ page }) => {
    await boot(page, "?draft=1");
    const id = await page.evaluate(() => window.__tb.noteId!);
    // A draft takes the focus at once.
    await page.keyboard.type("新笔记的第一行");
    await expect(status(page)).toHaveText("已保存");
    expect(await stored(page, id)).toEqual({ title: "", content: "新笔记的第一行" });
    expect(await page.evaluate(() => window.__tb.appStore.get().draft)).toBeNull();
    await page.keyboard.type("，第二次保存");
    await expect(status(page)).toHaveText("已保存");
    expect((await stored(page, id))?.content).toBe("新笔记的第一行，第二次保存");
  });

  test("a title alone is enough to create the note", async ({ page }) => {
    await boot(page, "?draft=1");
    const id = await page.evaluate(() => window.__tb.noteId!);
    await page.locator(".ed-title").fill("只有标题");
    await expect(status(page)).toHaveText("已保存");
    expect(await stored(page, id)).toEqual({ title: "只有标题", content: "" });
  });
});

test.describe("never losing a keystroke", () => {
  test("leaving the note stores what was typed a moment ago", async ({ page }) => {
    const id = await openNote(page);
    await page.locator(".cm-content").click();
    await page.keyboard.type("离开之前");
    await page.evaluate(() => window.__tb.show(null));
    await expect.poll(() => stored(page, id)).toEqual({ title: "", content: "离开之前" });
  });

  test("closing the page 100 ms after the last keystroke keeps every character", async ({ page, context }) => {
    const id = await openNote(page, { content: "旧的" });
    await page.locator(".cm-content").click();
    await page.keyboard.press("Control+End");
    const text = "，关掉页面前最后打的字：一二三四五六七八九十";
    await page.keyboard.type(text);
    await page.waitForTimeout(100);
    await page.close({ runBeforeUnload: true });
    const again = await context.newPage();
    await boot(again);
    await expect.poll(() => stored(again, id)).toEqual({ title: "", content: "旧的" + text });
  });

  test("a flush through the registry stores the text and the registry reports clean", async ({ page }) => {
    const id = await openNote(page);
    await page.locator(".cm-content").click();
    await page.keyboard.type("注册表");
    expect(await page.evaluate((i) => window.__tb.registry.state(i), id)).toBe("dirty");
    await page.evaluate(() => window.__tb.registry.flush());
    expect((await stored(page, id))?.content).toBe("注册表");
    expect(await page.evaluate((i) => window.__tb.registry.state(i), id)).toBe("clean");
  });
});

test.describe("store changes under the editor", () => {
  const base = "第一段的内容。\n\n第二段的内容。";

  test("a clean editor takes the new text without an undo step", async ({ page }) => {
    const id = await openNote(page, { content: base });
    await page.evaluate((i) => window.__tb.repo.updateNote(i, { content: "恢复的版本" }), id);
    await expect.poll(() => editorText(page)).toBe("恢复的版本");
    await expect(status(page)).toHaveText("已保存");
    await page.locator(".cm-content").click();
    await page.keyboard.press("Control+z");
    expect(await editorText(page)).toBe("恢复的版本");
  });

  test("a change landing while the user types keeps both texts and stores the merge", async ({ page }) => {
    const id = await openNote(page, { content: base });
    await page.locator(".cm-content").click();
    await page.keyboard.press("Control+Home");
    await page.keyboard.type("我在开头加字，");
    // Another writer changes the second paragraph before the autosave ran.
    await page.evaluate((i) => window.__tb.repo.updateNote(i, { content: "第一段的内容。\n\n第二段改过了。" }), id);
    await page.keyboard.type("还在打字");
    const merged = "我在开头加字，还在打字第一段的内容。\n\n第二段改过了。";
    await expect.poll(() => editorText(page)).toBe(merged);
    await expect(status(page)).toHaveText("已保存");
    expect((await stored(page, id))?.content).toBe(merged);
  });

  test("a store change past the length limit is taken whole, kept on leaving and says nothing of the limit", async ({
    page,
  }) => {
    // A tag rename in a note near the limit: every "#ab" becomes "#abcd", 150,000 code units more.
    const near = "#ab ".repeat(74_990);
    const grown = "#abcd ".repeat(74_990);
    const id = await openNote(page, { content: near });
    await page.evaluate(({ i, c }) => window.__tb.repo.updateNote(i, { content: c }), { i: id, c: grown });
    await expect.poll(() => editorText(page).then((t) => t?.length)).toBe(grown.length);
    await page.evaluate(() => window.__tb.show(null));
    await page.evaluate(() => window.__tb.registry.flush());
    expect((await stored(page, id))?.content).toBe(grown);
    await expect(page.getByText("这篇笔记已经达到 30 万字的上限了")).toHaveCount(0);
  });

  test("a new title replaces an untouched title field", async ({ page }) => {
    const id = await openNote(page, { title: "旧标题", content: base });
    await page.evaluate((i) => window.__tb.repo.updateNote(i, { title: "新标题" }), id);
    await expect(page.locator(".ed-title")).toHaveValue("新标题");
  });
});

test.describe("editing in the pane", () => {
  test("ticking a task box is an edit that is saved", async ({ page }) => {
    const id = await openNote(page, { content: "- [ ] 买牛奶\n\n其他" });
    await page.locator(".cm-content").click();
    await page.keyboard.press("Control+End");
    await page.locator(".cm-task-box").click();
    await expect(status(page)).toHaveText("已保存");
    expect((await stored(page, id))?.content).toBe("- [x] 买牛奶\n\n其他");
  });

  test("toolbar buttons format the selection and menus insert snippets", async ({ page }) => {
    const id = await openNote(page, { content: "重要" });
    await page.locator(".cm-content").click();
    await page.keyboard.press("Control+a");
    await page.getByRole("button", { name: "粗体（Ctrl/⌘ B）" }).click();
    expect(await editorText(page)).toBe("**重要**");
    await page.getByRole("button", { name: "标题" }).click();
    await page.getByRole("menuitem", { name: /中标题/ }).click();
    expect(await editorText(page)).toBe("## **重要**");
    await page.keyboard.press("Control+End");
    await page.getByRole("toolbar", { name: "格式" }).getByRole("button", { name: "更多" }).click();
    await page.getByRole("menuitem", { name: "分割线" }).click();
    expect(await editorText(page)).toBe("## **重要**\n\n---\n\n");
    await expect(status(page)).toHaveText("已保存");
    expect((await stored(page, id))?.content).toBe("## **重要**\n\n---\n\n");
  });

  test("[[ offers the other notes and inserts a link chip", async ({ page }) => {
    await boot(page);
    const other = await page.evaluate(() => window.__tb.repo.createNote({ title: "会议纪要" }).then((n) => n.id));
    const id = await page.evaluate(() => window.__tb.repo.createNote({ title: "本篇" }).then((n) => n.id));
    await boot(page, `?note=${id}`);
    await page.locator(".cm-content").click();
    await page.getByRole("button", { name: "链接到另一篇笔记" }).click();
    await page.keyboard.type("会议");
    await expect(page.locator(".cm-tooltip-autocomplete li")).toHaveText([/会议纪要/]);
    // The pop-up ignores Enter for a moment after it changed, as it does for a fast typist.
    await page.waitForTimeout(150);
    await page.keyboard.press("Enter");
    await page.keyboard.type(" 之后");
    expect(await editorText(page)).toBe(`[会议纪要](tb://note/${other}) 之后`);
    await expect(page.locator(".cm-notelink")).toHaveText("会议纪要");
  });

  test("Arrow Up at the start goes to the title, Enter in the title comes back", async ({ page }) => {
    await openNote(page, { title: "题", content: "正文" });
    await page.locator(".cm-content").click();
    await page.keyboard.press("Control+Home");
    await page.keyboard.press("ArrowUp");
    await expect(page.locator(".ed-title")).toBeFocused();
    await page.keyboard.press("Enter");
    await page.keyboard.type("前");
    expect(await editorText(page)).toBe("前正文");
  });
});
