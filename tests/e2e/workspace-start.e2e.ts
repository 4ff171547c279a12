// Start-up: the welcome note, the first screen drawn before the whole notebook, the single-window
// lock with take-over, and the failure screen.
import { expect, test, type Page } from "@playwright/test";
import {
  cardTitles,
  firstScreenKept,
  holdNotebookRead,
  noteContent,
  openWorkspace,
  seed,
  sideRow,
} from "./workspace-helpers";

test("a first start shows the welcome note once, and never again after it is deleted", async ({ page }) => {
  await openWorkspace(page);
  await expect(cardTitles(page)).toHaveText(["欢迎使用Tamblor"]);
  await expect(page).toHaveTitle("欢迎使用Tamblor · Tamblor");

  await page.locator(".card").first().click({ button: "right" });
  await page.getByRole("menuitem", { name: "移到回收站" }).click();
  await expect(page.getByRole("status")).toContainText("已把笔记移到回收站");
  await page
    .locator(".sidebar")
    .getByRole("button", { name: /^回收站/ })
    .click();
  await page.getByRole("button", { name: "清空" }).click();
  const dialog = page.getByRole("dialog", { name: "清空回收站？" });
  await expect(dialog.getByRole("button", { name: "取消" })).toBeFocused();
  await dialog.getByRole("button", { name: "清空" }).click();
  await expect(page.getByText("回收站是空的")).toBeVisible();

  await page.goto("/");
  await expect(page.getByText("还没有笔记")).toBeVisible();
  await expect(page).toHaveTitle("Tamblor");
});

test("a returning start draws the last first screen before the whole notebook, and keeps what is typed meanwhile", async ({
  page,
}) => {
  await openWorkspace(page, "#/all");
  const notes = Array.from({ length: 300 }, (_, i) => ({
    id: `n-${String(i).padStart(3, "0")}`,
    title: `笔记 ${i}`,
    content: `第 ${i} 篇 #批量`,
    age: i + 1,
  }));
  await seed(page, notes);
  await firstScreenKept(page, "#/all", 301);
  // From here on the whole notebook arrives only when the test lets it.
  const release = await holdNotebookRead(page);
  await page.reload();
  const loaded = async () => (await page.locator(".list-pane").getAttribute("aria-busy")) === null;
  // The welcome note is the newest; the figures are the whole notebook's.
  await expect(cardTitles(page).nth(1)).toHaveText("笔记 0");
  await expect(sideRow(page, "全部笔记")).toContainText("301");
  await expect(page.locator(".note-list")).toContainText("301 篇");
  expect(await loaded()).toBe(false);
  // Views the first screen does not cover wait for the whole notebook instead of showing a part.
  await page.evaluate(() => void (location.hash = "#/todo"));
  await expect(page.locator(".list-pane .note-list[aria-busy]")).toBeVisible();
  await expect(page.getByText("还没有待办事项")).toHaveCount(0);
  // A note that is not on the first screen is shown as coming, not as missing.
  await page.evaluate(() => void (location.hash = "#/all/n/n-299"));
  await expect(page.locator(".ed-pane[aria-busy]")).toBeVisible();
  await expect(page.getByText("找不到这篇笔记")).toHaveCount(0);

  await page.locator(".card").nth(1).click();
  const body = page.locator(".ed-pane .cm-content");
  await body.click();
  await page.keyboard.press("Control+End");
  await page.keyboard.type(" 早到的字");
  await release();
  await expect.poll(loaded, { timeout: 10_000 }).toBe(true);
  await page.keyboard.type("，后来的字");
  await expect.poll(() => noteContent(page, "n-000"), { timeout: 10_000 }).toBe("第 0 篇 #批量 早到的字，后来的字");
  await expect(body).toHaveText("第 0 篇 #批量 早到的字，后来的字");
});

test.describe("a start without a kept first screen paints the list before it builds an editor", () => {
  for (const [name, hash] of [
    ["the note the wide layout opens by itself", "#/all"],
    ["the note the start is on", "#/all/n/n-07"],
  ]) {
    test(name, async ({ page }) => {
      await page.addInitScript(() => {
        // No first screen kept: the record goes before the program can read it (the database
        // runs this earlier transaction first).
        const open = indexedDB.open("tamblor", 1);
        // On the very first start there is no database yet, and this must not create one.
        open.onupgradeneeded = () => open.transaction?.abort();
        open.onerror = (e) => e.preventDefault();
        open.onsuccess = () => {
          open.result.transaction("kv", "readwrite").objectStore("kv").delete("firstScreen");
          open.result.close();
        };
        // Whether an editor is already there in the first frame that has note cards.
        const seen = new MutationObserver(() => {
          if (!document.querySelector(".list-region .card")) return;
          seen.disconnect();
          requestAnimationFrame(() => {
            (globalThis as { editorAtFirstCards?: boolean }).editorAtFirstCards =
              document.querySelector(".cm-editor") !== null;
          });
        });
        seen.observe(document, { childList: true, subtree: true });
      });
      await openWorkspace(page, "#/all");
      const notes = Array.from({ length: 40 }, (_, i) => ({
        id: `n-${String(i).padStart(2, "0")}`,
        title: `笔记 ${i}`,
        content: `第 ${i} 篇`,
        age: i + 1,
      }));
      await seed(page, notes);
      await page.evaluate((h) => void (location.hash = h), hash);
      await page.reload();
      await expect(page.locator(".ed-pane .cm-content")).toBeVisible();
      await expect(page).toHaveURL(/#\/all\/n\//);
      // The sidebar's figures follow the list (the welcome note and the 40).
      await expect(sideRow(page, "全部笔记")).toContainText("41");
      expect(await page.evaluate(() => (globalThis as { editorAtFirstCards?: boolean }).editorAtFirstCards)).toBe(
        false,
      );
    });
  }
});

test.describe("actions over the whole notebook wait for it while only the first screen is in", () => {
  // 200 live notes and 100 in the trash, all tagged; the first screen holds 60 of a list.
  const notes = Array.from({ length: 300 }, (_, i) => ({
    id: `n-${String(i).padStart(3, "0")}`,
    title: `笔记 ${i}`,
    content: `第 ${i} 篇 #批量`,
    age: i + 1,
    deletedAt: i < 200 ? null : Date.now() - i * 60_000,
  }));

  /** Starts on `hash` with the first screen drawn and the rest held back; returns its release. */
  async function startEarly(page: Page, hash: string) {
    await openWorkspace(page, hash);
    await seed(page, notes);
    await firstScreenKept(page, hash, 201);
    const release = await holdNotebookRead(page);
    await page.reload();
    await expect(page.locator(".card").first()).toBeVisible();
    await expect(page.locator(".list-pane[aria-busy]")).toHaveCount(1);
    return release;
  }

  test("a tag rename", async ({ page }) => {
    const release = await startEarly(page, "#/all");
    await page.locator(".sidebar").getByRole("button", { name: "标签 批量 的更多操作" }).click();
    await page.getByRole("menuitem", { name: "重命名标签" }).click();
    const dialog = page.getByRole("dialog", { name: "重命名标签" });
    await dialog.getByLabel("新的标签名").fill("改名");
    await dialog.getByRole("button", { name: "重命名" }).click();
    await release();
    await expect(page.getByRole("status")).toContainText("已把 #批量 改名为 #改名，涉及 300 篇笔记");
    expect(await noteContent(page, "n-299")).toBe("第 299 篇 #改名");
  });

  test("emptying the trash", async ({ page }) => {
    const release = await startEarly(page, "#/trash");
    await page.getByRole("button", { name: "清空" }).click();
    await release();
    const dialog = page.getByRole("dialog", { name: "清空回收站？" });
    await expect(dialog).toContainText("回收站里的 100 项内容会被永久删除");
    await dialog.getByRole("button", { name: "清空" }).click();
    await expect(page.getByText("回收站是空的")).toBeVisible();
  });

  test("selecting the whole list", async ({ page }) => {
    const release = await startEarly(page, "#/all");
    await page.locator(".card").first().click({ button: "right" });
    await page.getByRole("menuitem", { name: "多选" }).click();
    const bar = page.getByRole("toolbar", { name: "批量操作" });
    await bar.getByRole("button", { name: "已选 1" }).click();
    await release();
    await expect(bar.getByRole("button", { name: "已选 201" })).toBeVisible();
  });
});

test("a second window offers to take over, and the first one then stands aside", async ({ page, context }) => {
  await openWorkspace(page);
  const second = await context.newPage();
  await second.goto("/");
  await expect(second.getByRole("heading", { name: "笔记已经在另一个窗口里打开了" })).toBeVisible();

  await second.getByRole("button", { name: "在这个窗口里使用" }).click();
  await expect(second.locator(".app")).toBeVisible();
  // The first window saves, reloads and finds the lock taken.
  await expect(page.getByRole("heading", { name: "笔记已经在另一个窗口里打开了" })).toBeVisible({ timeout: 10_000 });
});

test("a refused database shows the start-up failure screen with the reason", async ({ page }) => {
  await page.addInitScript(() => {
    IDBFactory.prototype.open = function () {
      throw new DOMException("拒绝访问数据库（测试）", "SecurityError");
    };
  });
  const errors: string[] = [];
  page.on("console", (m) => m.type() === "error" && errors.push(m.text()));
  await page.goto("/");
  await expect(page.getByRole("heading", { name: "打不开本地的笔记库" })).toBeVisible();
  await expect(page.locator(".gate-code")).toHaveText("拒绝访问数据库（测试）");
  await expect(page.getByRole("button", { name: "重试" })).toBeVisible();
  expect(errors.some((e) => e.includes("启动失败"))).toBe(true);
});
