// The diary in the real app: today's entry from the sidebar, the calendar and a diary template,
// a past day with two entries, the daily goal after typing, the daily question, month steps,
// and the look of the view in light and dark, wide and narrow.
import { expect, test, type Page } from "@playwright/test";
import { expectAccessible } from "./accessibility";
import { openWorkspace, seed, SHOT_DIR, sideRow } from "./workspace-helpers";

const body = (page: Page) => page.locator(".ed-pane .cm-content");
const status = (page: Page) => page.locator(".ed-status-text");
const editorText = (page: Page) =>
  body(page).evaluate((el) => [...el.querySelectorAll(".cm-line")].map((l) => l.textContent).join("\n"));
const diary = (page: Page) => page.locator(".diary-view");
const cell = (page: Page, day: string) => diary(page).locator(`.cal-cell[data-day="${day}"]`);

/** The local day key n days back, as the page reads it. */
function localDay(page: Page, back = 0): Promise<string> {
  return page.evaluate((b) => {
    const d = new Date();
    d.setHours(12, 0, 0, 0);
    d.setDate(d.getDate() - b);
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
  }, back);
}

/** Writes the profile straight into the database, then reloads. */
async function seedProfile(
  page: Page,
  profile: { phrases: string[]; templates: unknown[]; dailyGoal: number },
): Promise<void> {
  await page.evaluate(async (p) => {
    const db = await new Promise<IDBDatabase>((resolve, reject) => {
      const r = indexedDB.open("tamblor", 1);
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
    const tx = db.transaction(["kv"], "readwrite");
    tx.objectStore("kv").put(p, "profile");
    await new Promise<void>((resolve, reject) => {
      tx.oncomplete = () => resolve();
      tx.onerror = () => reject(tx.error);
    });
    db.close();
  }, profile);
  await page.reload();
  await expect(page.locator(".app")).toBeVisible();
}

/** Types into a freshly opened entry and waits for it to be stored. */
async function writeEntry(page: Page, text: string): Promise<void> {
  await expect(body(page)).toBeFocused();
  await page.keyboard.type(text);
  await expect(status(page)).toHaveText("已保存");
}

test.beforeEach(async ({ page }) => {
  await page.setViewportSize({ width: 1400, height: 900 });
  await openWorkspace(page, "#/diary");
});

test("today's entry from the sidebar, then the empty editor's button opens that same entry", async ({ page }) => {
  const today = await localDay(page);
  await openWorkspace(page, "#/all");
  await sideRow(page, "日记").click();
  await diary(page).getByRole("button", { name: "写今天的" }).click();
  await writeEntry(page, "今天去了公园");
  await expect(cell(page, today)).toHaveClass(/has-entry/);
  await expect(diary(page).getByRole("button", { name: "继续今天的" })).toBeVisible();
  const entryUrl = page.url();
  await openWorkspace(page, "#/diary");
  await page.getByRole("main").getByRole("button", { name: "写今天的日记" }).click();
  await expect(body(page)).toHaveText("今天去了公园");
  expect(page.url()).toBe(entryUrl);
  await expect(diary(page).locator(".card")).toHaveCount(1);
});

test("a calendar day starts its entry; the month list and the figures follow", async ({ page }) => {
  const today = await localDay(page);
  await expect(diary(page).locator(".stat-num")).toHaveText(["0", "0", "0"]);
  await cell(page, today).click();
  await writeEntry(page, "日历里写的");
  await expect(cell(page, today)).toHaveAttribute("aria-label", /，写过 1 篇$/);
  await expect(diary(page).locator(".card .card-title-text")).toHaveText([/日历里写的/]);
  await expect(diary(page).locator(".pane-subtitle")).toHaveText("共 1 篇");
  await expect(diary(page).locator(".stat-num")).toHaveText(["1", "1", "1"]);
  // Today now has an entry, so the daily question is gone.
  await expect(diary(page).getByText("今日一问")).toHaveCount(0);
});

test("a diary template starts a further entry for today with the caret at its mark", async ({ page }) => {
  const today = await localDay(page);
  await seed(page, [{ title: "早上", content: "早上已经写过", diaryDate: today }]);
  await page.goto("/#/diary");
  await diary(page).getByRole("button", { name: "模板", exact: true }).click();
  await expect(page.getByRole("menu")).toContainText("用模板写今天的日记");
  await page.getByRole("menuitem", { name: "三件好事" }).click();
  await writeEntry(page, "晴天");
  expect(await editorText(page)).toBe("今天发生的三件好事，和它们为什么发生：\n\n1. 晴天\n\n2. \n\n3. \n");
  await expect(cell(page, today)).toHaveAttribute("aria-label", /，写过 2 篇$/);
});

test("a past day with two entries opens the earlier one; the month list shows the newer first", async ({ page }) => {
  const today = await localDay(page);
  const past = await localDay(page, 3);
  await seed(page, [
    { id: "d-late", title: "下午", content: "下午的日记", diaryDate: past, age: 10 },
    { id: "d-early", title: "上午", content: "上午的日记", diaryDate: past, age: 500 },
  ]);
  await page.goto("/#/diary");
  if (past.slice(0, 7) !== today.slice(0, 7)) await diary(page).getByRole("button", { name: "上个月" }).click();
  await expect(cell(page, past)).toHaveAttribute("aria-label", /，写过 2 篇$/);
  await expect(diary(page).locator(".card .card-title-text")).toHaveText([/下午/, /上午/]);
  await cell(page, past).click();
  await expect(body(page)).toHaveText("上午的日记");
  await expect(cell(page, past)).toHaveClass(/is-picked/);
  // Picking the day kept the displayed month (it may differ from today's).
  await expect(diary(page).locator(".card")).toHaveCount(2);
  await expect(diary(page).locator('.card[aria-selected="true"] .card-title-text')).toHaveText(/上午/);

  // A mood on the earlier entry: the picker mutes the other faces, the day shows the chosen one.
  await expect(cell(page, past).locator(".cal-dot")).toHaveCount(1);
  const moods = page.getByRole("radiogroup", { name: "今天的心情" });
  await moods.getByRole("radio", { name: "不错" }).click();
  await expect(moods.getByRole("radio", { name: "不错" })).toHaveAttribute("aria-checked", "true");
  await expect(moods.locator(".mood-face.is-muted")).toHaveCount(4);
  await expect(moods.locator(".mood-face.is-muted circle").first()).toHaveAttribute("fill", "var(--sunken)");
  await expect(cell(page, past).locator(".mood-svg circle").first()).toHaveAttribute("fill", "#F0CB7A");
  await expect(cell(page, past).locator(".cal-dot")).toHaveCount(0);
});

test("the daily goal counts today's typing", async ({ page }) => {
  await seedProfile(page, { phrases: [], templates: [], dailyGoal: 1000 });
  await page.goto("/#/diary");
  const goal = diary(page).locator(".goal-num");
  await expect(goal).toHaveText(/^\d+ \/ 1000 字$/);
  // The welcome note written at the first start already counts for today.
  const before = Number((await goal.textContent())?.split(" ")[0]);
  await diary(page).getByRole("button", { name: "写今天的" }).click();
  await writeEntry(page, "abcdefghijklmnopqrst");
  const after = before + 20;
  await expect(goal).toHaveText(`${after} / 1000 字`);
  const bar = diary(page).getByRole("progressbar", { name: "今天已写" });
  await expect(bar).toHaveAttribute("aria-valuenow", String(Math.min(after, 1000)));
  await expect(bar).toHaveAttribute("aria-valuemax", "1000");
  await expect(diary(page).locator(".goal-fill")).toHaveAttribute(
    "style",
    `width: ${Math.min(100, (after / 1000) * 100)}%;`,
  );
});

test("the daily question starts an entry as a quotation; another question moves on", async ({ page }) => {
  const card = diary(page).getByRole("region", { name: "今日一问" });
  const first = await card.locator(".question-text").textContent();
  await card.getByRole("button", { name: "换一个" }).click();
  await expect(card.locator(".question-text")).not.toHaveText(first ?? "");
  const second = (await card.locator(".question-text").textContent()) ?? "";
  await card.getByRole("button", { name: "用它开始写" }).click();
  await writeEntry(page, "好");
  expect(await editorText(page)).toBe(`> ${second}\n\n好`);
});

test("the month steps cross the year and come back to this month", async ({ page }) => {
  const today = await localDay(page);
  const [y, m] = today.split("-").map(Number);
  const title = diary(page).locator(".cal-title");
  await expect(title).toHaveText(`${y} 年 ${m} 月`);
  await expect(diary(page).getByRole("button", { name: "回到本月" })).toHaveCount(0);
  for (let i = 0; i < m; i++) await diary(page).getByRole("button", { name: "上个月" }).click();
  await expect(title).toHaveText(`${y - 1} 年 12 月`);
  await expect(diary(page).locator(".list-group")).toHaveText(`${y - 1} 年 12 月`);
  await expect(diary(page).getByText("这个月还没有日记")).toBeVisible();
  await diary(page).getByRole("button", { name: "回到本月" }).click();
  await expect(title).toHaveText(`${y} 年 ${m} 月`);
  await diary(page).getByRole("button", { name: "下个月" }).click();
  // Days after today can't be picked.
  await expect(diary(page).locator(".cal-cell:not(.is-out)").first()).toBeDisabled();
});

test("picking a day keeps the displayed month and the question offset", async ({ page }) => {
  const card = diary(page).getByRole("region", { name: "今日一问" });
  const first = (await card.locator(".question-text").textContent()) ?? "";
  await card.getByRole("button", { name: "换一个" }).click();
  await expect(card.locator(".question-text")).not.toHaveText(first);
  const moved = (await card.locator(".question-text").textContent()) ?? "";
  await diary(page).getByRole("button", { name: "上个月" }).click();
  const title = (await diary(page).locator(".cal-title").textContent()) ?? "";
  const day = diary(page).locator(".cal-cell:not(.is-out)").nth(9);
  await day.click();
  await expect(body(page)).toBeFocused();
  await expect(day).toHaveClass(/is-picked/);
  await expect(diary(page).locator(".cal-title")).toHaveText(title);
  await expect(card.locator(".question-text")).toHaveText(moved);
  // Leaving the diary and coming back starts afresh.
  await sideRow(page, "全部笔记").click();
  await sideRow(page, "日记").click();
  await expect(diary(page).getByRole("button", { name: "回到本月" })).toHaveCount(0);
  await expect(card.locator(".question-text")).toHaveText(first);
});

for (const theme of ["light", "dark"] as const) {
  for (const [size, width, height] of [
    ["wide", 1400, 900],
    ["narrow", 420, 800],
  ] as const) {
    test(`the diary reads well: ${theme} ${size}`, async ({ page }) => {
      await page.emulateMedia({ colorScheme: theme });
      await page.setViewportSize({ width, height });
      const today = await localDay(page);
      const past = await localDay(page, 1);
      await seed(page, [
        { title: "昨天", content: "昨天的日记", diaryDate: past },
        { title: "更早", content: "更早的日记", diaryDate: await localDay(page, 2) },
      ]);
      await seedProfile(page, { phrases: [], templates: [], dailyGoal: 300 });
      await page.goto("/#/diary");
      await expect(cell(page, today)).toHaveClass(/is-today/);
      await expectAccessible(page, `diary ${theme} ${size}`);
      await page.screenshot({ path: `${SHOT_DIR}/diary-${theme}-${size}.png` });
      await diary(page).getByRole("button", { name: "模板", exact: true }).click();
      await expect(page.getByRole("menu")).toBeVisible();
      await expectAccessible(page, `diary template menu ${theme} ${size}`);
    });
  }
}
