// The open note removed by sync, through the real server: the untouched welcome note dropped at
// sign-in gives way to the list; a note deleted for good on another device shows the not-found page.
import { expect, test, type Page } from "@playwright/test";
import type { TestServer } from "../node/sync/server";
import { openApp, signIn, startServer } from "./sync-helpers";
import { cardTitles } from "./workspace-helpers";

const openNoteId = (page: Page): string => decodeURIComponent(new URL(page.url()).hash).split("/").pop() ?? "";

async function expectGone(page: Page, id: string): Promise<void> {
  await expect.poll(() => openNoteId(page)).not.toBe(id);
  await expect(page.getByText("找不到这篇笔记")).toHaveCount(0);
}

async function expectNotFound(page: Page, id: string): Promise<void> {
  await expect(page.getByText("找不到这篇笔记")).toBeVisible();
  expect(openNoteId(page)).toBe(id);
}

test.describe("the open note removed by sync", () => {
  let server: TestServer;
  let invite: string;
  test.beforeEach(async () => ({ server, invite } = await startServer()));
  test.afterEach(async () => server.stop());

  test("the untouched welcome note dropped at sign-in, and a note deleted for good elsewhere", async ({ browser }) => {
    const a = await openApp(browser, server);
    await signIn(a.page, "wen", invite);
    const b = await openApp(browser, server);
    await cardTitles(b.page).filter({ hasText: "欢迎使用Tamblor" }).click();
    await expect(b.page.locator(".ed-pane .cm-content")).toBeVisible();
    const welcome = openNoteId(b.page);
    await signIn(b.page, "wen", null);
    await expectGone(b.page, welcome);

    await a.page.getByRole("button", { name: "新建笔记" }).first().click();
    await a.page.keyboard.type("要删掉的");
    await expect(a.page.locator(".ed-status-text")).toHaveText("已保存");
    const doomed = openNoteId(a.page);
    await cardTitles(b.page).filter({ hasText: "要删掉的" }).click();
    await expect.poll(() => openNoteId(b.page)).toBe(doomed);

    await a.page.locator(".ed-actions").getByRole("button", { name: "更多" }).click();
    await a.page.getByRole("menuitem", { name: "移到回收站" }).click();
    await expect(b.page.locator(".ed-banner")).toContainText("这篇笔记在回收站里");
    await a.page.evaluate(() => (location.hash = "#/trash"));
    await cardTitles(a.page).filter({ hasText: "要删掉的" }).click();
    await a.page.locator(".ed-banner").getByRole("button", { name: "永久删除" }).click();
    await a.page.getByRole("dialog").getByRole("button", { name: "永久删除" }).click();
    await expectNotFound(b.page, doomed);
    await a.context.close();
    await b.context.close();
  });
});
