// The note list in the wide layout: the note it opens by itself, trashed folders under the
// filter, moving through a grid by keyboard, and a note dropped on a folder with unsaved text.
import { expect, test, type Page } from "@playwright/test";
import { expectAccessible } from "./accessibility";
import { cardTitles, noteContent, openWorkspace, putRecords, seed, SHOT_DIR } from "./workspace-helpers";

const folders = [
  { id: "f-work", name: "工作" },
  { id: "f-sub", name: "周会", parentId: "f-work" },
  { id: "f-home", name: "家里" },
];

test.beforeEach(async ({ page }) => {
  await page.setViewportSize({ width: 1400, height: 800 });
  await openWorkspace(page, "#/all");
});

test("the note a list opens by itself is opened in the scope that suits it", async ({ page }) => {
  await seed(
    page,
    [
      { id: "d-newest", content: "今天 #mix", diaryDate: "2025-01-02", age: 0 },
      { id: "n-mixed", title: "混合", content: "#mix #plain", age: 1 },
      { id: "n-sub", title: "子文件夹里", content: "#plain", folder: "f-sub", age: 2 },
    ],
    folders,
  );
  for (const [scope, opened] of [
    // The newest note of this tag is a diary entry: it opens on its diary day.
    ["#/tag/mix", "#/diary/2025-01-02/n/d-newest"],
    ["#/tag/plain", "#/tag/plain/n/n-mixed"],
    ["#/folder/f-work", "#/folder/f-work/n/n-sub"],
  ]) {
    await page.goto(`/${scope}`);
    await expect(page).toHaveURL(new RegExp(`${opened.replace(/\//g, "\\/")}$`));
  }
});

test("in the trash, the filter keeps the trashed folders whose name matches", async ({ page }) => {
  await seed(page, [{ id: "n-old", title: "旧的周报", content: "x", deletedAt: Date.now() - 1000, age: 1 }]);
  const trashed = (id: string, name: string) => ({
    id,
    parentId: null,
    name,
    createdAt: 0,
    updatedAt: 0,
    deletedAt: Date.now() - 2000,
  });
  await putRecords(page, "folders", [trashed("f-a", "周报存档"), trashed("f-b", "家里")]);
  await page.goto("/#/trash");
  await page.reload();
  const rows = page.locator(".trash-folder .trash-folder-name");
  await expect(rows).toHaveText(["周报存档", "家里"]);
  const filter = page.getByRole("searchbox", { name: "筛选当前列表" });
  for (const [query, names, cards] of [
    ["周报", ["周报存档"], ["旧的周报"]],
    ["家", ["家里"], []],
    ["#work", [], []],
  ] as const) {
    await filter.fill(query);
    await expect(rows).toHaveText([...names]);
    await expect(cardTitles(page)).toHaveText([...cards]);
  }
  await filter.fill("周报");
  await expect(page.locator(".trash-folder mark.hit")).toHaveText("周报");
  await page.locator(".trash-folder").getByRole("button", { name: "恢复" }).click();
  await expect(page.getByRole("status")).toContainText("已恢复文件夹「周报存档」");
  await filter.fill("");
  await expect(rows).toHaveText(["家里"]);
});

test("in the grid the arrow keys go to the next or previous card", async ({ page }) => {
  await page.evaluate(() => localStorage.setItem("tb.settings", JSON.stringify({ layout: "grid" })));
  // Behind the welcome note, which is the newest.
  await seed(
    page,
    ["一", "二", "三", "四"].map((title, i) => ({ id: `n-${i + 1}`, title, content: title, age: i + 1 })),
  );
  await page.goto("/#/all/n/n-1");
  await expect(page.locator(".list-row").first().locator(".card")).toHaveCount(2); // two columns
  const welcome = (await page.locator(".card").first().getAttribute("data-note-id")) ?? "";
  await page.locator('.card[data-note-id="n-1"]').focus();
  for (const [key, focused] of [
    ["ArrowDown", "n-2"],
    ["ArrowRight", "n-3"],
    ["ArrowDown", "n-4"],
    ["ArrowDown", "n-4"], // the last card stays
    ["ArrowLeft", "n-3"],
    ["ArrowUp", "n-2"],
    ["ArrowUp", "n-1"],
    ["ArrowLeft", welcome],
    ["ArrowLeft", welcome], // the first card stays
  ] as const) {
    await page.keyboard.press(key);
    await expect(page.locator(`.card[data-note-id="${focused}"]`), `${key} → ${focused}`).toBeFocused();
  }
});

/** Drops a note on a sidebar row at once, without the pause of a dragging pointer. */
async function dropOn(page: Page, noteId: string, rowText: string): Promise<void> {
  await page.evaluate(
    ({ noteId, rowText }) => {
      const row = [...document.querySelectorAll<HTMLElement>(".sidebar .folder-row")].find((r) =>
        r.textContent?.includes(rowText),
      );
      if (!row) throw new Error(`no folder row ${rowText}`);
      const data = new DataTransfer();
      data.setData("application/x-tb-note", noteId);
      for (const type of ["dragover", "drop"])
        row.dispatchEvent(new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true }));
    },
    { noteId, rowText },
  );
}

test("a note dropped on a folder while its editor holds unsaved text is stored with that text first", async ({
  page,
}) => {
  await seed(page, [{ id: "n-draft", title: "草稿", content: "开头", age: 1 }], folders);
  await page.goto("/#/all/n/n-draft");
  await page.locator(".cm-content").click();
  await page.keyboard.press("Control+End");
  await page.keyboard.type("，刚写的");
  await dropOn(page, "n-draft", "家里");
  await expect(page.getByRole("status")).toContainText("已移动到「家里」");
  // Read at once: well inside the autosave pause, so only a flush before the move has stored it.
  expect(await noteContent(page, "n-draft")).toBe("开头，刚写的");
});

for (const theme of ["light", "dark"] as const) {
  for (const [size, width] of [
    ["wide", 1400],
    ["narrow", 420],
  ] as const) {
    test(`the trash under a filter, the grid and a note's cut title read well: ${theme} ${size}`, async ({ page }) => {
      await page.emulateMedia({ colorScheme: theme });
      await page.setViewportSize({ width, height: 800 });
      await seed(page, [
        { id: "n-kept", title: "周报", content: "本周", age: 1 },
        { id: "n-gone", title: "旧的周报", content: "x", deletedAt: Date.now() - 1000, age: 2 },
      ]);
      await putRecords(page, "folders", [
        { id: "f-old", parentId: null, name: "周报存档", createdAt: 0, updatedAt: 0, deletedAt: Date.now() - 2000 },
      ]);
      await page.goto("/#/trash");
      await page.reload();
      await page.getByRole("searchbox", { name: "筛选当前列表" }).fill("周报");
      await expect(page.locator(".trash-folder mark.hit")).toHaveText("周报");
      await expectAccessible(page, `trash filter ${theme} ${size}`);
      await page.screenshot({ path: `${SHOT_DIR}/trash-filter-${theme}-${size}.png` });

      await page.evaluate(() => localStorage.setItem("tb.settings", JSON.stringify({ layout: "grid" })));
      await page.goto("/#/all");
      await page.reload();
      await expect(page.locator(".list-region.is-grid")).toBeVisible();
      await page.locator(".card").first().focus();
      await page.keyboard.press("ArrowRight");
      await expectAccessible(page, `grid ${theme} ${size}`);

      await page.goto("/#/all/n/n-kept");
      const title = page.getByRole("textbox", { name: "标题" });
      await title.fill("周".repeat(200));
      await title.press("End");
      await page.keyboard.type("多");
      await expect(page.getByRole("status")).toContainText("标题最多 200 个字");
      await expectAccessible(page, `cut title ${theme} ${size}`);
      await page.screenshot({ path: `${SHOT_DIR}/cut-title-${theme}-${size}.png` });
    });
  }
}
