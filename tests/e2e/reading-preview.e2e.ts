// The formatted preview in the running app: every construct drawn, boxes that tick the source,
// chips that open notes and tags, and the look in light and dark, wide and narrow.
import { expect, test, type Page } from "@playwright/test";
import { expectAccessible } from "./accessibility";
import { noteContent, openWorkspace, SHOT_DIR, seed } from "./workspace-helpers";

const TARGET = "note-target-0001";
const GONE = "note-gone-000001";
const SOURCE = "note-source-0001";
const EVERYTHING = [
  "# 第一章 起风了",
  "",
  "清晨的雨停了，院子里的石板还湿着。我们沿着河岸走了很久，谈起小时候住过的那条巷子，谈起后来各自去过的城市。",
  "第二行紧跟着，没有空行。",
  "",
  "## 清单 #Work",
  "",
  "- [ ] 买牛奶",
  "- [x] 交房租",
  "- [ ] 复习第三章",
  "",
  "1. 有序第一项",
  "2. 有序第二项",
  "   - 嵌套的无序项",
  "",
  "> 引用的一段话，带着**粗体**和*斜体*，还有~~删掉的字~~。",
  "",
  "| 名称 | 数量 |",
  "| --- | ---: |",
  "| 苹果 | 3 |",
  "| 梨 | 12 |",
  "",
  "行内 `#code` 和代码块：",
  "",
  "```",
  "- [ ] 代码里的不算",
  "const x = 1; // #notag",
  "```",
  "",
  `见 [目标笔记](tb://note/${TARGET})，[已删](tb://note/${GONE})，外链 [例子](https://example.com/page)。`,
  "",
  "![猫](attachments/cat.jpg) ![](x.jpg) <b>粗</b> #123 #Work",
].join("\n");

async function openPreview(page: Page, id: string): Promise<void> {
  await page.goto(`/#/all/n/${id}`);
  await expect(page.locator(".ed-body .cm-content")).toBeVisible();
  await page.getByRole("button", { name: "预览排版效果" }).click();
  await expect(page.locator(".prose h1")).toBeVisible();
}

test.beforeEach(async ({ page }) => {
  await page.setViewportSize({ width: 1280, height: 900 });
  await openWorkspace(page, "#/all");
  await seed(page, [
    { id: SOURCE, title: "样张", content: EVERYTHING, age: 1 },
    { id: TARGET, title: "目标笔记", content: "到了 #work", age: 2 },
  ]);
});

test("every construct is drawn, and ticking a box ticks its source line", async ({ page }) => {
  await openPreview(page, SOURCE);
  const prose = page.locator(".prose");
  await expect(prose.locator("h1")).toHaveText("第一章 起风了");
  await expect(prose.locator("p").first().locator("br")).toHaveCount(1);
  await expect(prose.locator("table th")).toHaveText(["名称", "数量"]);
  await expect(prose.locator("table td.align-right")).toHaveText(["3", "12"]);
  await expect(prose.locator("s")).toHaveText("删掉的字");
  await expect(prose.locator("blockquote strong")).toHaveText("粗体");
  await expect(prose.locator("ol > li")).toHaveCount(2);
  await expect(prose.locator(".md-image")).toHaveText(["猫", "图片"]);
  await expect(prose.locator(".md-image").first()).toHaveAttribute("title", "attachments/cat.jpg");
  await expect(prose.getByText("<b>粗</b>")).toBeVisible();
  await expect(prose.locator("b")).toHaveCount(0);
  await expect(prose.locator(".tag-chip")).toHaveText(["#Work", "#Work"]);
  await expect(prose.locator("code").first()).toHaveText("#code");
  await expect(prose.locator("pre .tag-chip, code .tag-chip")).toHaveCount(0);
  const external = prose.getByRole("link", { name: "例子" });
  await expect(external).toHaveAttribute("target", "_blank");
  await expect(external).toHaveAttribute("rel", "noopener noreferrer");

  // Three boxes, the fenced one not among them; the second ticks the second task line.
  const boxes = prose.locator('input[type="checkbox"]');
  await expect(boxes).toHaveCount(3);
  await boxes.nth(1).click();
  await expect(boxes.nth(1)).not.toBeChecked();
  await boxes.nth(2).click();
  await expect(boxes.nth(2)).toBeChecked();
  await page.keyboard.press("Control+s");
  await expect.poll(() => noteContent(page, SOURCE)).toContain("- [ ] 交房租\n- [x] 复习第三章");

  // Back to the editor with Escape; the source shows the ticks.
  await page.locator("body").press("Escape");
  await expect(prose).toHaveCount(0);
  await expect(page.locator(".ed-body .cm-content")).toContainText("复习第三章");
  await page.keyboard.press("Control+Shift+P");
  await expect(page.locator(".prose h1")).toBeVisible();
});

test("a note-link chip opens its note; one to a deleted note says so; a tag chip opens the tag", async ({ page }) => {
  await openPreview(page, SOURCE);
  await page.locator(".prose .note-link", { hasText: "已删" }).click();
  await expect(page.getByRole("status")).toContainText("这篇笔记不存在，可能已经被删除了");
  await expect(page).toHaveURL(new RegExp(`/n/${SOURCE}$`));

  const chip = page.locator(".prose .note-link", { hasText: "目标笔记" });
  await chip.focus();
  await page.keyboard.press("Enter");
  await expect(page).toHaveURL(new RegExp(`/n/${TARGET}$`));
  await expect(page.locator(".ed-body .cm-content")).toContainText("到了");

  await openPreview(page, SOURCE);
  await page.locator(".prose .tag-chip").first().click();
  await expect(page).toHaveURL(/#\/tag\/work/);
});

test("an outside link opens a new tab in the browser", async ({ page, baseURL }) => {
  await seed(page, [{ id: SOURCE, content: `# 外链\n\n[本机](${baseURL}/healthz)`, age: 1 }]);
  await openPreview(page, SOURCE);
  const [tab] = await Promise.all([
    page.context().waitForEvent("page"),
    page.locator(".prose a", { hasText: "本机" }).click(),
  ]);
  await tab.waitForLoadState();
  expect(tab.url()).toBe(`${baseURL}/healthz`);
  // No opener: the new tab cannot reach back into the notebook.
  expect(await tab.evaluate(() => window.opener)).toBeNull();
  await expect(page).toHaveURL(new RegExp(`/n/${SOURCE}$`));
});

test("in the desktop edition an outside link goes to the host and the page stays", async ({ page }) => {
  await page.addInitScript(() => {
    const calls: unknown[] = [];
    Object.defineProperty(window, "__hostCalls", { value: calls });
    Object.defineProperty(window, "__TB_HOST__", {
      value: { core: { invoke: async (command: string, args: unknown) => void calls.push([command, args]) } },
    });
  });
  await page.reload();
  await openPreview(page, SOURCE);
  let opened = false;
  page.context().on("page", () => (opened = true));
  await page.locator(".prose a", { hasText: "例子" }).click();
  await expect
    .poll(() => page.evaluate(() => (window as unknown as { __hostCalls: unknown[] }).__hostCalls))
    .toEqual([["open_external", { url: "https://example.com/page" }]]);
  expect(opened).toBe(false);
  await expect(page).toHaveURL(new RegExp(`/n/${SOURCE}$`));
});

for (const theme of ["light", "dark"] as const) {
  for (const [size, width, height] of [
    ["wide", 1400, 900],
    ["narrow", 420, 800],
  ] as const) {
    test(`the preview reads well: ${theme} ${size}`, async ({ page }) => {
      await page.emulateMedia({ colorScheme: theme });
      await page.setViewportSize({ width, height });
      await openPreview(page, SOURCE);
      await expectAccessible(page, `preview ${theme} ${size}`);
      await page.screenshot({ path: `${SHOT_DIR}/preview-${theme}-${size}.png` });
      await page.locator(".prose > p").last().scrollIntoViewIfNeeded();
      await page.screenshot({ path: `${SHOT_DIR}/preview-${theme}-${size}-end.png` });
    });
  }
}
