// Templates and phrases in the real app: a template written in the settings tab and used from
// the template menu (and, as a diary template, from the diary), edited and removed; a phrase
// added from the editor's more menu and inserted; and the look of the pane and the dialog.
import { expect, test, type Page } from "@playwright/test";
import { expectAccessible } from "./accessibility";
import { openWorkspace, SHOT_DIR } from "./workspace-helpers";

const body = (page: Page) => page.locator(".ed-pane .cm-content");
const status = (page: Page) => page.locator(".ed-status-text");
const editorText = (page: Page) =>
  body(page).evaluate((el) => [...el.querySelectorAll(".cm-line")].map((l) => l.textContent).join("\n"));
const pane = (page: Page) => page.getByRole("dialog", { name: "常用语与模板" });
const tplDialog = (page: Page, title: string) => page.getByRole("dialog", { name: title });

async function openPaneFromTemplateMenu(page: Page): Promise<void> {
  await page.getByRole("button", { name: "用模板新建" }).click();
  await page.getByRole("menuitem", { name: "管理模板…" }).click();
  await expect(pane(page)).toBeVisible();
}

/** The profile as stored in the database. */
function storedProfile(page: Page) {
  return page.evaluate(async () => {
    const db = await new Promise<IDBDatabase>((resolve, reject) => {
      const r = indexedDB.open("tamblor", 1);
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
    const value = await new Promise<unknown>((resolve, reject) => {
      const r = db.transaction(["kv"]).objectStore("kv").get("profile");
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
    db.close();
    return value as { phrases: string[]; templates: { id: string; name: string; content: string; diary: boolean }[] };
  });
}

test.beforeEach(async ({ page }) => {
  await page.setViewportSize({ width: 1400, height: 900 });
  await openWorkspace(page, "#/all");
});

test("a template made in the settings tab is used, edited under the same id, and removed", async ({ page }) => {
  await openPaneFromTemplateMenu(page);
  await expect(pane(page).getByRole("list", { name: "内置模板" }).getByRole("listitem")).toHaveCount(11);
  await pane(page).getByRole("button", { name: "新建模板" }).click();
  const make = tplDialog(page, "新建模板");
  await expect(make.getByLabel("模板名称")).toBeFocused();
  await make.getByRole("button", { name: "保存" }).click();
  await expect(make.getByRole("alert")).toHaveText("给模板起个名字");
  await make.getByLabel("模板名称").fill("  周报  ");
  await make.getByRole("button", { name: "保存" }).click();
  await expect(make.getByRole("alert")).toHaveText("模板内容不能是空的");
  await make.getByLabel("模板内容（Markdown）").fill("# {{iso}} 周报\n\n- {{cursor}}\n");
  await make.getByRole("button", { name: "保存" }).click();
  await expect(make).toHaveCount(0);
  await expect(pane(page).getByRole("list", { name: "我的模板" }).getByRole("button", { name: "周报" })).toBeVisible();
  const [made] = (await storedProfile(page)).templates;
  expect(made).toMatchObject({ name: "周报", content: "# {{iso}} 周报\n\n- {{cursor}}\n", diary: false });
  await page.keyboard.press("Escape");
  await expect(pane(page)).toHaveCount(0);

  await page.getByRole("button", { name: "用模板新建" }).click();
  await page.getByRole("menuitem", { name: "周报" }).click();
  await expect(body(page)).toBeFocused();
  await page.keyboard.type("写完总结");
  await expect(status(page)).toHaveText("已保存");
  const iso = await page.evaluate(() => {
    const d = new Date();
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
  });
  expect(await editorText(page)).toBe(`# ${iso} 周报\n\n- 写完总结\n`);

  // Edited into a diary template: same id, now offered by the diary and not by the note menu.
  await openPaneFromTemplateMenu(page);
  await pane(page).getByRole("button", { name: "周报" }).click();
  const edit = tplDialog(page, "编辑模板");
  await edit.getByLabel("模板名称").fill("晚上小结");
  await edit.getByRole("switch", { name: "作为日记模板" }).click();
  await edit.getByRole("button", { name: "保存" }).click();
  await expect(pane(page).getByRole("button", { name: /晚上小结\s*日记/ })).toBeVisible();
  expect((await storedProfile(page)).templates).toEqual([{ ...made, name: "晚上小结", diary: true }]);
  await page.keyboard.press("Escape");
  await page.goto("/#/diary");
  await page.locator(".diary-view").getByRole("button", { name: "模板", exact: true }).click();
  await page.getByRole("menuitem", { name: "晚上小结" }).click();
  await expect(body(page)).toBeFocused();
  expect(await editorText(page)).toBe(`# ${iso} 周报\n\n- \n`);

  await page.goto("/#/all");
  await openPaneFromTemplateMenu(page);
  await pane(page).getByRole("button", { name: "删除模板" }).click();
  const confirm = page.getByRole("dialog", { name: "删除模板「晚上小结」？" });
  await confirm.getByRole("button", { name: "删除" }).click();
  await expect(pane(page).getByText("还没有自己的模板。", { exact: false })).toBeVisible();
  expect((await storedProfile(page)).templates).toEqual([]);
});

test("a phrase added from the editor's more menu is inserted from it", async ({ page }) => {
  await page.getByRole("button", { name: "新建笔记" }).first().click();
  await expect(body(page)).toBeFocused();
  await page.keyboard.type("早上：");
  await page.getByRole("toolbar", { name: "格式" }).getByRole("button", { name: "更多" }).click();
  await page.getByRole("menuitem", { name: "还没有常用语（在设置里添加）" }).click();
  await expect(pane(page)).toBeVisible();
  const field = pane(page).getByRole("textbox", { name: "新的常用语" });
  await expect(pane(page).getByRole("button", { name: "添加" })).toBeDisabled();
  await field.fill("   ");
  await expect(pane(page).getByRole("button", { name: "添加" })).toBeDisabled();
  await field.fill(" 今天也要好好吃饭 ");
  await field.press("Enter");
  await expect(field).toHaveValue("");
  await field.fill("多喝水");
  await pane(page).getByRole("button", { name: "添加" }).click();
  const rows = pane(page).getByRole("list", { name: "常用语" }).getByRole("listitem");
  await expect(rows).toHaveText([/今天也要好好吃饭/, /多喝水/]);
  await rows.nth(1).getByRole("button", { name: "上移" }).click();
  await expect(rows).toHaveText([/多喝水/, /今天也要好好吃饭/]);
  expect((await storedProfile(page)).phrases).toEqual(["多喝水", "今天也要好好吃饭"]);
  await page.keyboard.press("Escape");
  await expect(pane(page)).toHaveCount(0);

  await body(page).click();
  await page.keyboard.press("Control+End");
  await page.getByRole("toolbar", { name: "格式" }).getByRole("button", { name: "更多" }).click();
  await page.getByRole("menuitem", { name: "今天也要好好吃饭" }).click();
  await expect(status(page)).toHaveText("已保存");
  expect(await editorText(page)).toBe("早上：今天也要好好吃饭");

  await page.getByRole("toolbar", { name: "格式" }).getByRole("button", { name: "更多" }).click();
  await expect(page.getByRole("menuitem", { name: "还没有常用语（在设置里添加）" })).toHaveCount(0);
  await page.keyboard.press("Escape");
  await openPaneFromTemplateMenu(page);
  await pane(page).getByRole("list", { name: "常用语" }).getByRole("button", { name: "删除这条" }).first().click();
  await expect(pane(page).getByRole("list", { name: "常用语" }).getByRole("listitem")).toHaveText([/今天也要好好吃饭/]);
});

test("phrases added one right after another are all kept", async ({ page }) => {
  await openPaneFromTemplateMenu(page);
  // Each one is sent as soon as the field shows it, before the previous one has been stored.
  await page.evaluate(async () => {
    const field = document.querySelector<HTMLInputElement>('input[aria-label="新的常用语"]')!;
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    const turn = () => new Promise((r) => setTimeout(r));
    for (const text of ["甲", "乙", "丙"]) {
      setValue.call(field, text);
      field.dispatchEvent(new Event("input", { bubbles: true }));
      await turn();
      field.form!.requestSubmit();
      await turn();
    }
  });
  const list = pane(page).getByRole("list", { name: "常用语" }).getByRole("listitem");
  await expect(list).toHaveText([/甲/, /乙/, /丙/]);
  await expect.poll(async () => (await storedProfile(page)).phrases).toEqual(["甲", "乙", "丙"]);
});

test("the 31st phrase is refused with a word, and the 30 stay", async ({ page }) => {
  await openPaneFromTemplateMenu(page);
  const field = pane(page).getByRole("textbox", { name: "新的常用语" });
  for (let i = 1; i <= 30; i++) {
    await field.fill(`第 ${i} 条`);
    await field.press("Enter");
    await expect(field).toHaveValue("");
  }
  await field.fill("第 31 条");
  await field.press("Enter");
  await expect(page.getByText("最多 30 条常用语")).toBeVisible();
  await expect(field).toHaveValue("第 31 条");
  await expect(pane(page).getByRole("list", { name: "常用语" }).getByRole("listitem")).toHaveCount(30);
});

for (const theme of ["light", "dark"] as const) {
  for (const [size, width, height] of [
    ["wide", 1400, 900],
    ["narrow", 420, 800],
  ] as const) {
    test.describe(() => {
      // Set before the page first loads: a page drawn wide first may open a note by itself.
      test.use({ colorScheme: theme, viewport: { width, height } });
      test(`the phrases and templates tab reads well: ${theme} ${size}`, async ({ page }) => {
        await page.goto("/#/all");
        await page.getByRole("button", { name: "新建笔记" }).first().click();
        await page.getByRole("toolbar", { name: "格式" }).getByRole("button", { name: "更多" }).click();
        await page.getByRole("menuitem", { name: "还没有常用语（在设置里添加）" }).click();
        const field = pane(page).getByRole("textbox", { name: "新的常用语" });
        await field.fill("今天也要好好吃饭");
        await field.press("Enter");
        await expectAccessible(page, `phrases tab ${theme} ${size}`);
        await page.screenshot({ path: `${SHOT_DIR}/phrases-${theme}-${size}.png` });
        await pane(page).getByRole("button", { name: "新建模板" }).click();
        await tplDialog(page, "新建模板").getByRole("button", { name: "保存" }).click();
        await expect(tplDialog(page, "新建模板").getByRole("alert")).toBeVisible();
        await expectAccessible(page, `template dialog ${theme} ${size}`);
        await page.screenshot({ path: `${SHOT_DIR}/template-dialog-${theme}-${size}.png` });
      });
    });
  }
}
