// The note editor on its own harness page: decorations while typing, formatting keys, task
// boxes, both completions and the length limit.
import { expect, test, type Page } from "@playwright/test";

async function open(page: Page, text = "", extra = "") {
  await page.goto(`/__harness/editor.html?text=${encodeURIComponent(text)}${extra}`);
  await page.locator(".cm-content").click();
}

const doc = (page: Page) => page.evaluate(() => (window as any).__ed.state.doc.toString() as string);
const selection = (page: Page) =>
  page.evaluate(() => {
    const s = (window as any).__ed.state;
    const m = s.selection.main;
    return s.sliceDoc(m.from, m.to) as string;
  });
const setCursor = (page: Page, pos: number) =>
  page.evaluate((p) => (window as any).__ed.dispatch({ selection: { anchor: p } }), pos);

test.describe("decorations", () => {
  test("typing grows headings, draws task boxes and colours tags", async ({ page }) => {
    await open(page);
    await page.keyboard.type("## 标题\n- [ ] 买牛奶 #生活 #123\n交房租");
    // Enter carried the task markup on to the next line.
    expect(await doc(page)).toBe("## 标题\n- [ ] 买牛奶 #生活 #123\n- [ ] 交房租");
    await expect(page.locator(".cm-line.cm-h.cm-h2")).toHaveText("## 标题");
    await expect(page.locator(".cm-task-box")).toHaveCount(2);
    // Each box is named by its task, so a screen reader says what ticking it completes.
    await expect(page.getByRole("checkbox", { name: "完成：买牛奶 #生活 #123" })).toHaveAttribute(
      "aria-checked",
      "false",
    );
    await page.getByRole("checkbox", { name: "完成：交房租" }).click();
    await expect(page.locator(".cm-task-box.is-checked")).toHaveAttribute("aria-checked", "true");
    await expect(page.locator(".cm-task-done-text")).toHaveText(" 交房租");
    await expect(page.locator(".cm-tag")).toHaveText(["#生活"]);
  });

  test("a note link is a chip until the cursor reaches it", async ({ page }) => {
    const text = "看 [会议](tb://note/meeting-0001) 和 `[码](tb://note/meeting-0001)`\n第二行";
    await open(page, text);
    await setCursor(page, text.length);
    const chip = page.locator(".cm-notelink:not(.cm-notelink-raw)");
    await expect(chip).toHaveText("会议");
    await expect(chip).toHaveAttribute("data-note-id", "meeting-0001");
    await expect(page.locator(".cm-notelink")).toHaveCount(1);
    await setCursor(page, 2);
    await expect(page.locator(".cm-notelink-raw")).toHaveText("[会议](tb://note/meeting-0001)");
  });

  test("pressing a task box ticks it and undo takes it back", async ({ page }) => {
    await open(page, "- [ ] 买牛奶\n- [X] 交房租\n\n末尾");
    await setCursor(page, 20);
    await page.locator(".cm-task-box").first().click();
    expect(await doc(page)).toBe("- [x] 买牛奶\n- [X] 交房租\n\n末尾");
    await page.locator(".cm-task-box").nth(1).click();
    expect(await doc(page)).toBe("- [x] 买牛奶\n- [ ] 交房租\n\n末尾");
    await page.keyboard.press("Control+z");
    expect(await doc(page)).toBe("- [x] 买牛奶\n- [X] 交房租\n\n末尾");
  });

  test("focus dimming keeps the cursor's paragraph clear", async ({ page }) => {
    await open(page, "a1\na2\n\nb1\nb2\n\nc1", "&focus=paragraph");
    await setCursor(page, 9);
    await expect(page.locator(".cm-line:not(.cm-dim)")).toHaveText(["b1", "b2"]);
  });
});

for (const [key, text, selected] of [
  ["Control+b", "**粗体文字**", "粗体文字"],
  ["Control+i", "*斜体文字*", "斜体文字"],
  ["Control+Shift+X", "~~删除线文字~~", "删除线文字"],
  ["Control+e", "`代码`", "代码"],
  ["Control+Shift+K", "[链接文字](https://)", "https://"],
] as const) {
  test(`${key} inserts ${text} and selects ${selected}`, async ({ page }) => {
    await open(page);
    await page.keyboard.press(key);
    expect(await doc(page)).toBe(text);
    expect(await selection(page)).toBe(selected);
  });
}

test.describe("drawn selection", () => {
  const select = (page: Page, anchor: number, head: number) =>
    page.evaluate(([a, h]) => (window as any).__ed.dispatch({ selection: { anchor: a, head: h } }), [anchor, head]);
  const long = "x".repeat(201);

  for (const [name, text, from, to, marked] of [
    ["a word marks its other occurrences", "茶 和 茶 还有 茶", 0, 1, ["茶", "茶"]],
    ["one Latin letter counts, with no whole-word rule", "a cat sat", 0, 1, ["a", "a"]],
    ["a text seen once marks nothing", "只有一次", 0, 2, []],
    ["more than 200 characters mark nothing", `${long} ${long}`, 0, 201, []],
  ] as const) {
    test(name, async ({ page }) => {
      await open(page, text);
      await select(page, from, to);
      // A mark that would come must come before the first check of `toHaveText` gives up.
      if (marked.length === 0) await page.waitForTimeout(500);
      await expect(page.locator(".cm-selectionMatch")).toHaveText([...marked]);
    });
  }

  test("typing over the selection takes the marks away at once", async ({ page }) => {
    await open(page, "茶 和 茶");
    await select(page, 0, 1);
    await expect(page.locator(".cm-selectionMatch")).toHaveCount(1);
    const left = await page.evaluate(() => {
      const view = (window as any).__ed;
      view.dispatch(view.state.replaceSelection("水"));
      return view.dom.querySelectorAll(".cm-selectionMatch").length;
    });
    expect(left).toBe(0);
  });

  test("one cursor is drawn, where the text puts the caret, as it types and moves", async ({ page }) => {
    await open(page, "第一行\n## 第二行标题\n第三行");
    // Where the drawn cursor stands against where the text says the head is, in pixels.
    const offset = () =>
      page.evaluate(async () => {
        const view = (window as any).__ed;
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const cursors = view.dom.querySelectorAll(".cm-cursor");
        const at = view.coordsAtPos(view.state.selection.main.head, 1);
        const box = cursors[0].getBoundingClientRect();
        return {
          cursors: cursors.length,
          layers: view.dom.querySelectorAll(".cm-cursorLayer").length,
          // Within the cursor's own width and margin.
          near:
            Math.max(
              Math.abs(box.left - at.left),
              Math.abs(box.top - at.top),
              Math.abs(box.height - (at.bottom - at.top)),
            ) < 2,
        };
      });
    const still = { cursors: 1, layers: 1, near: true };
    await page.keyboard.press("Control+End");
    await page.keyboard.type("写");
    expect(await offset()).toEqual(still);
    // Up into the taller heading line: the cursor grows with it.
    await page.keyboard.press("ArrowUp");
    expect(await offset()).toEqual(still);
    await select(page, 1, 6);
    expect(await offset()).toEqual(still);
  });

  test("a selection is drawn over the text it holds, one rectangle a visual line", async ({ page }) => {
    const long = "很长的一段".repeat(60);
    const text = `普通的一行 Latin 字，还有 \`代码\` 和 **粗体**\n## 标题行 Title\n${long}\n末行`;
    await open(page, text);
    const third = text.indexOf(long);
    // The drawn rectangles against the boxes the browser gives the same text.
    const drawn = (from: number, to: number) =>
      page.evaluate(
        async ([from, to]) => {
          const view = (window as any).__ed;
          view.dispatch({ selection: { anchor: from, head: to } });
          await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
          const boxes = [...view.dom.querySelectorAll(".cm-selectionBackground")].map((e) =>
            (e as HTMLElement).getBoundingClientRect(),
          );
          const range = document.createRange();
          const a = view.domAtPos(from);
          const b = view.domAtPos(to);
          range.setStart(a.node, a.offset);
          range.setEnd(b.node, b.offset);
          const text = [...range.getClientRects()].filter((r) => r.width > 0);
          const off = (x: number, y: number) => Math.abs(x - y) >= 2;
          const one = boxes.length === 1 ? boxes[0] : null;
          return {
            rectangles: boxes.length,
            covers:
              one !== null &&
              !off(one.left, Math.min(...text.map((r) => r.left))) &&
              !off(one.right, Math.max(...text.map((r) => r.right))) &&
              !off(one.top, Math.min(...text.map((r) => r.top))) &&
              !off(one.bottom, Math.max(...text.map((r) => r.bottom))),
          };
        },
        [from, to],
      );
    const oneLine = { rectangles: 1, covers: true };
    expect(await drawn(0, 4)).toEqual(oneLine);
    // Over Latin text, inline code and bold marks in the monospace and bold faces.
    expect(await drawn(3, text.indexOf("粗体") + 2)).toEqual(oneLine);
    expect(await drawn(text.indexOf("标题"), text.indexOf("Title") + 5)).toEqual(oneLine);
    expect(await drawn(third + 5, third + 10)).toEqual(oneLine);
    // Across the wrap of a long line, and across two lines: a rectangle for each visual line at least.
    expect((await drawn(third + 5, third + long.length - 5)).rectangles).toBeGreaterThanOrEqual(2);
    expect((await drawn(2, text.indexOf("标题") + 2)).rectangles).toBeGreaterThanOrEqual(2);
  });

  test("the cursor blinks while it rests and shows at once when it moves", async ({ page }) => {
    await open(page, "一行字");
    const layer = page.locator(".cm-cursorLayer");
    await expect(layer).toHaveClass(/cm-cursor-off/);
    // Moving it in the same task that reads the class: nothing can blink in between.
    const off = await page.evaluate(() => {
      const view = (window as any).__ed;
      view.dispatch({ selection: { anchor: 1 } });
      return view.dom.querySelector(".cm-cursorLayer").classList.contains("cm-cursor-off");
    });
    expect(off).toBe(false);
    await expect(layer).toHaveClass(/cm-cursor-off/);
    await expect(layer).not.toHaveClass(/cm-cursor-off/);
  });
});

test("bold twice comes off again, and typing replaces the placeholder", async ({ page }) => {
  await open(page);
  await page.keyboard.press("Control+b");
  await page.keyboard.press("Control+b");
  expect(await doc(page)).toBe("粗体文字");
  await page.keyboard.press("End");
  await page.keyboard.press("Control+b");
  await page.keyboard.type("重要");
  expect(await doc(page)).toBe("粗体文字**重要**");
});

test.describe("completions", () => {
  test("[[ lists at most 8 live notes matching the query, newest first, and inserts the link", async ({ page }) => {
    await open(page, "见 ");
    await page.keyboard.type("[[mee");
    const options = page.locator(".cm-tooltip-autocomplete li");
    await expect(options).toHaveCount(8);
    await expect(options.first().locator(".cm-completionLabel")).toHaveText("Meeting 0");
    await expect(page.locator(".cm-tooltip-autocomplete")).not.toContainText("trashed");
    await page.keyboard.type("ting 1");
    await expect(options).toHaveText([/Meeting 1/, /Meeting 10/, /Meeting 11/]);
    await page.waitForTimeout(150);
    await page.keyboard.press("Enter");
    expect(await doc(page)).toBe("见 [Meeting 1](tb://note/meeting-0001)");
  });

  test("[[ offers notes by their first line and never the note itself", async ({ page }) => {
    await open(page);
    await page.keyboard.type("[[计");
    await expect(page.locator(".cm-tooltip-autocomplete li")).toHaveText([/计划/]);
    await page.keyboard.press("Backspace");
    await page.keyboard.type("自己");
    await expect(page.locator(".cm-tooltip-autocomplete")).toHaveCount(0);
  });

  test("# alone offers nothing; #wo offers tags that start with it, not wo itself", async ({ page }) => {
    await open(page);
    await page.keyboard.type("#");
    await page.waitForTimeout(150);
    await expect(page.locator(".cm-tooltip-autocomplete")).toHaveCount(0);
    await page.keyboard.type("wo");
    const options = page.locator(".cm-tooltip-autocomplete li");
    await expect(options).toHaveText([/work.*12 篇/, /world.*2 篇/]);
    // The pop-up ignores keys for a moment after it changed, as it does for a fast typist.
    await page.waitForTimeout(150);
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    expect(await doc(page)).toBe("#world");
  });
});

test("a paste past the length limit inserts nothing and warns once per 4 s", async ({ page }) => {
  await open(page);
  await page.evaluate(() => (window as any).__ed.dispatch({ changes: { from: 0, insert: "x".repeat(299_990) } }));
  await setCursor(page, 299_990);
  const paste = () =>
    page.evaluate(() => {
      const dt = new DataTransfer();
      dt.setData("text/plain", "0123456789ab");
      (window as any).__ed.contentDOM.dispatchEvent(
        new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true }),
      );
    });
  await paste();
  await paste();
  expect((await doc(page)).length).toBe(299_990);
  await expect(page.locator("#toasts p")).toHaveCount(1);
  await page.keyboard.type("0123456789");
  expect((await doc(page)).length).toBe(300_000);
  await page.keyboard.press("Backspace");
  expect((await doc(page)).length).toBe(299_999);
});

test("Ctrl+F opens the search panel at the top and Escape closes it", async ({ page }) => {
  await open(page, "一行\n两行 一行");
  await page.keyboard.press("Control+f");
  const panel = page.locator(".cm-panels-top .cm-search");
  await expect(panel).toBeVisible();
  await page.keyboard.type("一行");
  await page.keyboard.press("Enter");
  await expect(page.locator(".cm-searchMatch")).toHaveCount(2);
  await page.keyboard.press("Escape");
  await expect(panel).toHaveCount(0);
});

test("a read-only editor refuses typing and task presses", async ({ page }) => {
  await open(page, "- [ ] 任务", "&readonly=1");
  await page.keyboard.type("字");
  await page.locator(".cm-task-box").click();
  expect(await doc(page)).toBe("- [ ] 任务");
});
