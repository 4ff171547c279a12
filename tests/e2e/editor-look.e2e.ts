// How the open note looks in the real app: the theme's colours reach the title, the text and the
// editor's pop-ups in both themes, and the editor follows the typography the theme sets on the
// root (text column, font, leading), plus the spacing faults a reader notices.
import { expect, test, type Locator, type Page } from "@playwright/test";
import { openWorkspace, seed } from "./workspace-helpers";

const NOTES = [
  {
    id: "n-look-0001",
    title: "周报",
    content: "正文第一段 #工作\n\n```\ncode\nmore\n```\n下一段\n\n- [ ] 写总结",
    age: 1,
  },
  { id: "n-meet-0001", title: "会议纪要", content: "讨论", age: 2 },
  { id: "n-gone-0001", title: "旧的", content: "不要了", deletedAt: Date.now(), age: 3 },
];

async function start(page: Page, settings: Record<string, unknown>, width = 1400): Promise<void> {
  await page.setViewportSize({ width, height: 900 });
  await page.addInitScript((s) => localStorage.setItem("tb.settings", JSON.stringify(s)), settings);
  await openWorkspace(page, "#/all");
  await seed(page, NOTES);
}

async function openNote(page: Page, route: string): Promise<void> {
  await page.goto(`/#/${route}`);
  await expect(page.locator(".ed-pane .cm-content")).toBeVisible();
}

/** The computed value of `prop` on the element, and what the theme token gives on the root. */
async function styleAndToken(el: Locator, prop: string, token: string): Promise<[string, string]> {
  return el.evaluate(
    (node, [prop, token]) => {
      const probe = document.createElement("div");
      probe.style.setProperty(prop, `var(${token})`);
      document.body.append(probe);
      const want = getComputedStyle(probe).getPropertyValue(prop);
      probe.remove();
      return [getComputedStyle(node).getPropertyValue(prop), want] as [string, string];
    },
    [prop, token] as const,
  );
}

for (const mode of ["light", "dark"] as const) {
  test(`the note and its pop-ups take the ${mode} theme's colours`, async ({ page }) => {
    await start(page, { mode });
    await openNote(page, "all/n/n-look-0001");
    await page.locator(".ed-pane .cm-content").click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type(" [[会");
    await expect(page.locator(".cm-tooltip-autocomplete")).toBeVisible();
    const checks: [Locator, string, string][] = [
      [page.locator(".ed-title"), "color", "--ink"],
      [page.locator(".cm-content"), "color", "--ink"],
      [page.locator(".ed-meta"), "color", "--ink-soft"],
      [page.locator(".fmt-bar"), "color", "--ink-soft"],
      [page.locator(".ed-status"), "color", "--ink-soft"],
      [page.locator(".cm-tooltip-autocomplete"), "background-color", "--card"],
      [page.locator(".cm-tooltip-autocomplete"), "color", "--ink"],
    ];
    for (const [el, prop, token] of checks) {
      const [got, want] = await styleAndToken(el, prop, token);
      expect(got, `${prop} of ${el}`).toBe(want);
    }
    await page.keyboard.press("Escape");
    await page.keyboard.press("Control+f");
    const panel = page.locator(".cm-panels");
    await expect(panel).toBeVisible();
    for (const [prop, token] of [
      ["background-color", "--card"],
      ["color", "--ink"],
    ]) {
      const [got, want] = await styleAndToken(panel, prop, token);
      expect(got, `${prop} of the search panel`).toBe(want);
    }

    await openNote(page, "trash/n/n-gone-0001");
    const [got, want] = await styleAndToken(page.locator(".ed-banner"), "color", "--ink");
    expect(got, "colour of the trash banner").toBe(want);
  });
}

test("the text column is 600, 720 or 920 px wide and follows the theme's width attribute", async ({ page }) => {
  await start(page, { editorWidth: "narrow" }, 1800);
  await openNote(page, "all/n/n-look-0001");
  for (const [width, px] of [
    ["narrow", 600],
    ["normal", 720],
    ["wide", 920],
  ] as const) {
    await page.evaluate((w) => document.documentElement.setAttribute("data-editor-width", w), width);
    for (const el of [page.locator(".ed-title"), page.locator(".ed-pane .cm-editor")]) {
      expect(await el.evaluate((n) => n.getBoundingClientRect().width), `${width}: ${el}`).toBe(px);
    }
  }
});

test("the editor takes font, size and leading from the theme; with the mono font the title stays serif", async ({
  page,
}) => {
  await start(page, { editorFont: "serif", fontSize: 20, lineHeight: 2.1 });
  await openNote(page, "all/n/n-look-0001");
  const body = page.locator(".ed-pane .cm-content");
  const title = page.locator(".ed-title");
  const family = (el: Locator) => el.evaluate((n) => getComputedStyle(n).fontFamily);
  const stack = (token: string) =>
    page.evaluate((t) => {
      const probe = document.createElement("div");
      probe.style.fontFamily = `var(${t})`;
      document.body.append(probe);
      const family = getComputedStyle(probe).fontFamily;
      probe.remove();
      return family;
    }, token);
  expect(await body.evaluate((n) => getComputedStyle(n).lineHeight)).toBe("42px");

  await page.evaluate(() => document.documentElement.style.setProperty("--editor-leading", "1.5"));
  expect(await body.evaluate((n) => getComputedStyle(n).lineHeight)).toBe("30px");
  for (const [font, bodyStack, titleStack] of [
    ["serif", "--font-serif", "--font-serif"],
    ["sans", "--font-ui", "--font-ui"],
    ["mono", "--font-mono", "--font-serif"],
  ] as const) {
    await page.evaluate((f) => document.documentElement.setAttribute("data-editor-font", f), font);
    expect(await family(body), `${font}: body`).toBe(await stack(bodyStack));
    expect(await family(title), `${font}: title`).toBe(await stack(titleStack));
  }
});

test("a code block has even lines and stands apart from the paragraph after it", async ({ page }) => {
  await start(page, {});
  await openNote(page, "all/n/n-look-0001");
  const lines = page.locator(".ed-pane .cm-line");
  const box = (i: number) =>
    lines.nth(i).evaluate((n) => {
      const r = n.getBoundingClientRect();
      const s = getComputedStyle(n);
      const px = (v: string) => parseFloat(v);
      return {
        top: r.top,
        bottom: r.bottom,
        height: r.height,
        top0: px(s.paddingTop) + px(s.borderTopWidth),
        bottom0: px(s.paddingBottom) + px(s.borderBottomWidth),
        border: px(s.borderBottomWidth),
        pad: [px(s.paddingTop), px(s.paddingBottom)],
      };
    });
  // Lines: 0 text, 1 blank, 2 fence, 3 code, 4 more, 5 fence, 6 next paragraph.
  const [open, code, more, close, next] = await Promise.all([2, 3, 4, 5, 6].map(box));
  expect(code.height).toBe(more.height);
  expect(open.height - open.top0, "the opening fence is a line like the others").toBe(code.height);
  expect(close.height - close.bottom0, "the closing fence is a line like the others").toBe(code.height);
  expect(open.pad[0]).toBe(close.pad[1]);
  expect(
    next.top - (close.bottom - close.border),
    "the block's shaded end to the next paragraph",
  ).toBeGreaterThanOrEqual(6);
});
