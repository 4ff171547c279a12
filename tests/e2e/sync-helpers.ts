// Steps the sync tests share: the real server serving the web edition, a fresh browser context
// on it, and signing in through the "云同步" tab as a user does.
import { expect, type Browser, type BrowserContext, type Page } from "@playwright/test";
import { resolve } from "node:path";
import { TestServer } from "../node/sync/server";
import { notebookLoaded } from "./workspace-helpers";

const WEB_DIR = resolve(process.env.TB_DIST ? `${process.env.TB_DIST}/web` : "dist/web");
export const PASSWORD = "correct horse 1";

/** An invite-only server; the code is read from its first output. */
export async function startServer(): Promise<{ server: TestServer; invite: string }> {
  const server = await TestServer.start({ registration: "invite", extraArgs: ["--web", WEB_DIR] });
  const m = /invite code for the first registration: (\S+)/.exec(server.log);
  if (!m?.[1]) throw new Error(`no invite code in the server's first output: ${server.log}`);
  return { server, invite: m[1] };
}

export async function openApp(browser: Browser, server: TestServer): Promise<{ context: BrowserContext; page: Page }> {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(`${server.url}/#/all`);
  await notebookLoaded(page);
  return { context, page };
}

export async function openSyncTab(page: Page): Promise<void> {
  await page.locator(".sync-chip-main").click();
  await expect(page.getByRole("tab", { name: "云同步" })).toHaveAttribute("aria-selected", "true");
}

export async function closeSettings(page: Page): Promise<void> {
  await page.getByRole("button", { name: "完成" }).click();
  await expect(page.locator(".settings")).toHaveCount(0);
}

/** Fills and sends the sign-in form of the open "云同步" tab: registers when given an invite code. */
export async function submitSignIn(
  page: Page,
  username: string,
  invite: string | null,
  password = PASSWORD,
): Promise<void> {
  const form = page.locator(".sync-form");
  if (invite !== null) await form.getByRole("radio", { name: "注册新账号" }).click();
  await form.getByLabel("账号名").fill(username);
  await form.getByLabel("密码", { exact: true }).fill(password);
  if (invite !== null) {
    await form.getByLabel("再输入一次密码").fill(password);
    await form.getByLabel("邀请码").fill(invite);
  }
  await form.getByRole("button", { name: invite !== null ? "注册并开始同步" : "登录并开始同步" }).click();
  await expect(page.locator(".sync-account")).toBeVisible();
}

/** Signs in from the sidebar chip and waits for the first sync. */
export async function signIn(page: Page, username: string, invite: string | null, password = PASSWORD): Promise<void> {
  await openSyncTab(page);
  await submitSignIn(page, username, invite, password);
  await closeSettings(page);
  await expect(page.locator(".sync-chip-main")).toHaveText(/已同步/);
}
