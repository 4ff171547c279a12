// The confirmations and prompts of real actions from the keyboard alone: focus lands inside,
// Tab cycles within, Escape gives focus back to the opener, Enter does what the dialog offers
// first; errors read as sentences and every look passes the accessibility scan.
import { expect, test, type Locator, type Page } from "@playwright/test";
import { expectAccessible, LOOKS } from "./accessibility";
import type { TestServer } from "../node/sync/server";
import { PASSWORD, startServer, submitSignIn } from "./sync-helpers";
import { notebookLoaded, openWorkspace, seed, SHOT_DIR, sideRow } from "./workspace-helpers";

const TRASHED = Date.now() - 60_000;
const NOTES = [
  { id: "n-a", title: "周报", content: "本周 #work 很忙", folder: "f-work", age: 1 },
  { id: "n-old", title: "旧的", content: "不要了", age: 2, deletedAt: TRASHED },
];
const FOLDERS = [{ id: "f-work", name: "工作" }];

/** Puts a trashed folder beside the trashed note. */
async function trashedFolder(page: Page): Promise<void> {
  await page.evaluate(async (deletedAt) => {
    const db = await new Promise<IDBDatabase>((resolve, reject) => {
      const r = indexedDB.open("tamblor", 1);
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
    const tx = db.transaction("folders", "readwrite");
    tx.objectStore("folders").put({
      id: "f-gone",
      parentId: null,
      name: "旧文件夹",
      createdAt: 1,
      updatedAt: 1,
      deletedAt,
    });
    await new Promise<void>((resolve, reject) => {
      tx.oncomplete = () => resolve();
      tx.onerror = () => reject(tx.error);
    });
    db.close();
  }, TRASHED);
  await page.reload();
}

interface DialogCase {
  readonly name: string;
  readonly at: string;
  /** The element whose Enter opens the dialog, or its menu. */
  readonly opener: (page: Page) => Locator;
  /** Opened from the opener's menu: the presses of ArrowDown to the entry. */
  readonly menuDowns?: number;
  readonly openKey?: string;
  readonly dialog: string;
  /** What has the focus when it opens: a button's name or a field's label. */
  readonly first: { readonly button: string } | { readonly field: string; readonly value: string };
  /** Keys pressed once it is open again (Enter among them), and what they did. */
  readonly keys: (page: Page, dialog: Locator) => Promise<void>;
}

/** A danger confirmation starts on 取消, so Enter cancels: the dialog goes and `kept` still holds. */
const enterCancels =
  (kept: (page: Page) => Promise<void>) =>
  async (page: Page, dialog: Locator): Promise<void> => {
    await page.keyboard.press("Enter");
    await expect(dialog).toHaveCount(0);
    await kept(page);
  };

const CASES: readonly DialogCase[] = [
  {
    name: "empty the trash",
    at: "#/trash",
    opener: (p) => p.getByRole("button", { name: "清空" }),
    dialog: "清空回收站？",
    first: { button: "取消" },
    keys: enterCancels((p) => expect(p.locator('.card[data-note-id="n-old"]')).toBeVisible()),
  },
  {
    name: "delete a trashed note forever",
    at: "#/trash",
    opener: (p) => p.locator('.card[data-note-id="n-old"]'),
    openKey: "Shift+F10",
    menuDowns: 1,
    dialog: "永久删除这篇笔记？",
    first: { button: "取消" },
    keys: enterCancels((p) => expect(p.locator('.card[data-note-id="n-old"]')).toBeVisible()),
  },
  {
    name: "delete a trashed folder forever",
    at: "#/trash",
    opener: (p) => p.locator(".trash-folder").getByRole("button", { name: "永久删除" }),
    dialog: "永久删除文件夹「旧文件夹」？",
    first: { button: "取消" },
    keys: enterCancels((p) => expect(p.locator(".trash-folder")).toHaveText(/旧文件夹/)),
  },
  {
    name: "new folder",
    at: "#/all",
    opener: (p) => p.locator(".sidebar").getByRole("button", { name: "新建文件夹" }),
    dialog: "新建文件夹",
    first: { field: "文件夹名称", value: "" },
    keys: async (p, d) => {
      const field = d.getByLabel("文件夹名称");
      await p.keyboard.press("Enter");
      await expect(d.getByRole("alert")).toHaveText("请填写内容");
      await expect(field).toHaveAttribute("aria-invalid", "true");
      await expect(field).toBeFocused();
      await p.keyboard.type("  读书 ");
      await expect(d.getByRole("alert")).toHaveCount(0);
      await p.keyboard.press("Enter");
      await expect(d).toHaveCount(0);
      await expect(sideRow(p, "读书")).toHaveAttribute("aria-current", "page");
    },
  },
  {
    name: "rename a folder",
    at: "#/all",
    opener: (p) => p.locator(".sidebar").getByRole("button", { name: "「工作」的更多操作" }),
    menuDowns: 1,
    dialog: "重命名文件夹",
    first: { field: "文件夹名称", value: "工作" },
    keys: async (p, d) => {
      // The old name was selected, so typing replaces it.
      await p.keyboard.type("工作区");
      await p.keyboard.press("Enter");
      await expect(d).toHaveCount(0);
      await expect(sideRow(p, "工作区")).toBeVisible();
    },
  },
  {
    name: "rename a tag",
    at: "#/all",
    opener: (p) => p.locator(".sidebar").getByRole("button", { name: "标签 work 的更多操作" }),
    menuDowns: 0,
    dialog: "重命名标签",
    first: { field: "新的标签名", value: "work" },
    keys: async (p, d) => {
      await p.keyboard.type("两 个词");
      await p.keyboard.press("Enter");
      await expect(d.getByRole("alert")).toHaveText(
        "标签由文字、数字、下划线、连字符和斜杠组成，不能是纯数字，最长 30 个字符",
      );
      await expect(d).toBeVisible();
    },
  },
];

/** The accessible name of the focused element, as the case names it. */
async function expectFirst(page: Page, dialog: Locator, first: DialogCase["first"]): Promise<void> {
  if ("button" in first) await expect(dialog.getByRole("button", { name: first.button, exact: true })).toBeFocused();
  else {
    const field = dialog.getByLabel(first.field);
    await expect(field).toBeFocused();
    await expect(field).toHaveValue(first.value);
    // A prompt selects its text, so typing replaces it.
    expect(await field.evaluate((el: HTMLInputElement) => [el.selectionStart, el.selectionEnd])).toEqual([
      0,
      first.value.length,
    ]);
  }
}

/** Tab as often as there are stops walks the whole dialog and comes back, never leaving it. */
async function expectTabCycle(page: Page, dialog: Locator): Promise<void> {
  await page.evaluate(() => document.activeElement?.setAttribute("data-tab-start", ""));
  const atStart = () => page.evaluate(() => document.activeElement?.hasAttribute("data-tab-start") === true);
  const stops = await dialog.evaluate(
    (box) => [...box.querySelectorAll<HTMLElement>("button:not([disabled]), input")].length,
  );
  for (let i = 0; i < stops; i++) {
    await page.keyboard.press("Tab");
    expect(await dialog.evaluate((box) => box.contains(document.activeElement))).toBe(true);
  }
  expect(await atStart()).toBe(true);
  await page.keyboard.press("Shift+Tab");
  await page.keyboard.press("Tab");
  expect(await atStart()).toBe(true);
  await page.evaluate(() => document.activeElement?.removeAttribute("data-tab-start"));
}

async function open(page: Page, c: DialogCase): Promise<Locator> {
  await c.opener(page).focus();
  await page.keyboard.press(c.openKey ?? "Enter");
  if (c.menuDowns !== undefined) {
    await expect(page.getByRole("menu")).toBeVisible();
    for (let i = 0; i < c.menuDowns; i++) await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
  }
  const dialog = page.getByRole("dialog", { name: c.dialog });
  await expect(dialog).toBeVisible();
  return dialog;
}

test.describe("by keyboard alone", () => {
  test.use({ viewport: { width: 1400, height: 800 } });

  for (const c of CASES) {
    test(c.name, async ({ page }) => {
      await openWorkspace(page, "#/all");
      await seed(page, NOTES, FOLDERS);
      await trashedFolder(page);
      await page.goto(`/${c.at}`);
      await expect(c.opener(page)).toBeVisible();

      let dialog = await open(page, c);
      await expectFirst(page, dialog, c.first);
      await expectTabCycle(page, dialog);
      await page.keyboard.press("Escape");
      await expect(dialog).toHaveCount(0);
      await expect(c.opener(page)).toBeFocused();

      dialog = await open(page, c);
      await c.keys(page, dialog);
    });
  }
});

test("a name longer than the prompt takes is cut with a word, not silently", async ({ page }) => {
  await openWorkspace(page, "#/all");
  await page.locator(".sidebar").getByRole("button", { name: "新建文件夹" }).click();
  const dialog = page.getByRole("dialog", { name: "新建文件夹" });
  const field = dialog.getByLabel("文件夹名称");
  await field.fill("长".repeat(199));
  await expect(dialog.locator(".field-hint")).toHaveCount(0);
  await field.fill("长".repeat(250));
  await expect(field).toHaveValue("长".repeat(200));
  await expect(dialog.getByText("最多 200 个字")).toBeVisible();
  await page.keyboard.press("Backspace");
  await expect(dialog.getByText("最多 200 个字")).toHaveCount(0);
});

for (const [theme, width] of LOOKS) {
  test.describe(`${theme}, ${width} px`, () => {
    test.use({ colorScheme: theme, viewport: { width, height: 800 } });

    test("a prompt with its error and its length note passes the accessibility scan", async ({ page }) => {
      await openWorkspace(page, "#/all");
      await seed(page, NOTES, FOLDERS);
      if (width < 760) await page.getByRole("button", { name: "打开菜单" }).click();
      await page.getByRole("button", { name: "「工作」的更多操作" }).click();
      await page.getByRole("menuitem", { name: "重命名" }).click();
      const dialog = page.getByRole("dialog", { name: "重命名文件夹" });
      await dialog.getByLabel("文件夹名称").fill("");
      await dialog.getByRole("button", { name: "保存" }).click();
      await expect(dialog.getByRole("alert")).toHaveText("请填写内容");
      await expectAccessible(page, `prompt error ${theme} ${width}`);
      await page.screenshot({ path: `${SHOT_DIR}/prompt-error-${theme}-${width}.png` });
      await dialog.getByLabel("文件夹名称").fill("很长的文件夹名字".repeat(30));
      await expect(dialog.getByText("最多 200 个字")).toBeVisible();
      await expectAccessible(page, `prompt length ${theme} ${width}`);
      await page.screenshot({ path: `${SHOT_DIR}/prompt-length-${theme}-${width}.png` });
    });
  });
}

/** The "云同步" tab, from the sidebar chip or, in the narrow layout, the header's dot. */
async function openSyncTab(page: Page, narrow: boolean): Promise<void> {
  await page.locator(narrow ? ".sync-dot" : ".sync-chip-main").click();
  await expect(page.getByRole("tab", { name: "云同步" })).toHaveAttribute("aria-selected", "true");
}

/** Records every element outside the topmost dialog that takes the focus from now on. */
async function watchFocusLeaving(page: Page): Promise<() => Promise<string[]>> {
  await page.evaluate(() => {
    const left: string[] = [];
    (window as unknown as { focusLeft: string[] }).focusLeft = left;
    document.addEventListener("focusin", (e) => {
      const top = [...document.querySelectorAll(".dialog")].at(-1);
      const el = e.target as HTMLElement;
      if (!top?.contains(el)) left.push(el.getAttribute("aria-label") ?? el.textContent ?? el.tagName);
    });
  });
  return () => page.evaluate(() => (window as unknown as { focusLeft: string[] }).focusLeft);
}

/** Holds the requests to `path` until the returned function lets them fail as if the network were gone. */
async function holdRequests(page: Page, path: string): Promise<() => void> {
  let release = () => {};
  const held = new Promise<void>((r) => (release = r));
  await page.route(`**${path}`, async (route) => {
    await held;
    await route.abort("connectionrefused");
  });
  return release;
}

test.describe("the account's dialogs", () => {
  let server: TestServer;
  let invite: string;
  test.beforeEach(async () => ({ server, invite } = await startServer()));
  test.afterEach(async () => server.stop());

  for (const [theme, width] of LOOKS) {
    test(`by keyboard, while busy and with the server gone: ${theme}, ${width} px`, async ({ browser }) => {
      const look = `${theme}-${width}`;
      const context = await browser.newContext({ colorScheme: theme, viewport: { width, height: 800 } });
      const page = await context.newPage();
      await page.goto(`${server.url}/#/all`);
      await notebookLoaded(page);
      await openSyncTab(page, width < 760);
      await submitSignIn(page, "lihua", invite);

      const opener = page.getByRole("button", { name: "修改密码" });
      await opener.focus();
      await page.keyboard.press("Enter");
      const pw = page.getByRole("dialog", { name: "修改密码" });
      await expect(pw.getByLabel("现在的密码")).toBeFocused();
      await expectTabCycle(page, pw);
      await page.keyboard.press("Escape");
      await expect(pw).toHaveCount(0);
      await expect(opener).toBeFocused();

      // Enter in a field sends the form; each failure is one sentence under the fields.
      await page.keyboard.press("Enter");
      await page.keyboard.type("not my password");
      await page.keyboard.press("Tab");
      await page.keyboard.type("new password 1");
      await page.keyboard.press("Tab");
      await page.keyboard.type("new password 2");
      await page.keyboard.press("Enter");
      await expect(pw.getByRole("alert")).toHaveText("两次输入的新密码不一样");
      await pw.getByLabel("再输入一次新密码").fill("new password 1");
      await page.keyboard.press("Enter");
      await expect(pw.getByRole("alert")).toHaveText("账号名或密码不对");

      // While the request runs nothing dismisses the dialog, and the focus stays inside it.
      const left = await watchFocusLeaving(page);
      const release = await holdRequests(page, "/v1/auth/change_password");
      await pw.getByLabel("现在的密码").fill(PASSWORD);
      await pw.getByLabel("现在的密码").press("Enter");
      await expect(pw.getByRole("button", { name: "修改密码" })).toBeDisabled();
      await expect(pw.getByRole("button", { name: "取消" })).toBeDisabled();
      await expect(pw.getByRole("button", { name: "关闭" })).toHaveCount(0);
      await page.keyboard.press("Escape");
      await expect(pw).toBeVisible();
      release();
      await expect(pw.getByRole("alert")).toHaveText("连不上服务器，请检查网络");
      await expect(pw.getByLabel("现在的密码")).toBeFocused();
      expect(await left()).toEqual([]);
      await expectAccessible(page, `password dialog ${look}`);
      await page.screenshot({ path: `${SHOT_DIR}/password-dialog-${look}.png` });
      await page.keyboard.press("Escape");
      await expect(pw).toHaveCount(0);
      await expect(opener).toBeFocused();

      const deleteOpener = page.getByRole("button", { name: "删除云端账号" });
      await deleteOpener.focus();
      await page.keyboard.press("Enter");
      const del = page.getByRole("dialog", { name: "删除云端账号" });
      const field = del.getByLabel("输入密码确认");
      await expect(field).toBeFocused();
      await expectTabCycle(page, del);
      await page.keyboard.press("Enter");
      await expect(del.getByRole("alert")).toHaveText("请输入密码确认");
      await server.halt();
      await page.keyboard.type(PASSWORD);
      // By mouse this time: the button it pressed is disabled while busy, and the focus comes back to the field.
      await del.getByRole("button", { name: "永久删除账号" }).click();
      await expect(del.getByRole("alert")).toHaveText("连不上服务器，请检查网络");
      await expect(field).toBeFocused();
      await expectAccessible(page, `deletion dialog ${look}`);
      await page.screenshot({ path: `${SHOT_DIR}/deletion-dialog-${look}.png` });
      await page.keyboard.press("Escape");
      await expect(del).toHaveCount(0);
      await expect(deleteOpener).toBeFocused();
      await context.close();
    });
  }
});
