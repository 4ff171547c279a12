// Sync as a user turns it on: the real server serves the web edition and syncs two browser
// contexts, so the empty server field means the page's own origin.
import { expect, test, type Page } from "@playwright/test";
import type { TestServer } from "../node/sync/server";
import { closeSettings, openApp, openSyncTab, PASSWORD, signIn, startServer } from "./sync-helpers";
import { cardTitles, notebookLoaded } from "./workspace-helpers";

async function newNote(page: Page, text: string): Promise<void> {
  await page.getByRole("button", { name: "新建笔记" }).first().click();
  await expect(page.locator(".ed-pane .cm-content")).toBeFocused();
  await page.keyboard.type(text);
  await expect(page.locator(".ed-status-text")).toHaveText("已保存");
}

test.describe("two browsers on one account", () => {
  let server: TestServer;
  let invite: string;
  test.beforeEach(async () => ({ server, invite } = await startServer()));
  test.afterEach(async () => server.stop());

  test("register, sign in elsewhere, see notes and the daily goal arrive live, then revoke the other device", async ({
    browser,
  }) => {
    const a = await openApp(browser, server);
    const b = await openApp(browser, server);
    await signIn(a.page, "Xiao.Ming", invite);
    await signIn(b.page, "xiao.ming", null);

    await newNote(a.page, "从第一个窗口来的\n正文");
    await expect(cardTitles(b.page).filter({ hasText: "从第一个窗口来的" })).toHaveCount(1);

    await a.page.keyboard.press("Control+,");
    await a.page.getByRole("tab", { name: "编辑器" }).click();
    await a.page.getByRole("radiogroup", { name: "每日写作目标" }).getByRole("radio", { name: "500" }).click();
    await b.page.keyboard.press("Control+,");
    await b.page.getByRole("tab", { name: "编辑器" }).click();
    await expect(
      b.page.getByRole("radiogroup", { name: "每日写作目标" }).getByRole("radio", { name: "500" }),
    ).toHaveAttribute("aria-checked", "true");
    await closeSettings(b.page);

    await a.page.getByRole("tab", { name: "云同步" }).click();
    const others = a.page.locator(".device-row").filter({ has: a.page.getByRole("button", { name: /退出/ }) });
    await expect(a.page.locator(".device-row")).toHaveCount(2);
    await others.getByRole("button").click();
    await a.page.getByRole("dialog", { name: /^让「/ }).getByRole("button", { name: "退出登录" }).click();
    await expect(a.page.getByText("已让这台设备退出登录")).toBeVisible();
    await expect(a.page.locator(".device-row")).toHaveCount(1);

    await expect(b.page.getByRole("heading", { name: "云同步的登录已失效" })).toBeVisible();
    await expect(cardTitles(b.page).filter({ hasText: "从第一个窗口来的" })).toHaveCount(1);
    await a.context.close();
    await b.context.close();
  });

  test("edits made on both sides while the server is down are both kept once it is back", async ({ browser }) => {
    const a = await openApp(browser, server);
    const b = await openApp(browser, server);
    await signIn(a.page, "lin", invite);
    await signIn(b.page, "lin", null);
    await newNote(a.page, "共同的笔记\n第一行");
    const card = cardTitles(b.page).filter({ hasText: "共同的笔记" });
    await expect(card).toHaveCount(1);

    await server.kill9();
    await a.page.locator(".cm-content").press("Control+End");
    await a.page.keyboard.type("\n甲写的");
    await expect(a.page.locator(".ed-status-text")).toHaveText("已保存");
    await card.click();
    await b.page.locator(".cm-content").click();
    await b.page.locator(".cm-content").press("Control+End");
    await b.page.keyboard.type("\n乙写的");
    await expect(b.page.locator(".ed-status-text")).toHaveText("已保存");
    await b.page.getByRole("button", { name: "立即同步" }).click();
    await expect(b.page.locator(".sync-chip-main")).toHaveText("离线，联网后自动同步");

    await server.launch();
    for (const p of [a.page, b.page]) await p.getByRole("button", { name: "立即同步" }).click();
    await expect(a.page.locator(".sync-chip-main")).toHaveText(/已同步/);
    await b.page.getByRole("button", { name: "立即同步" }).click();
    await expect(b.page.locator(".sync-chip-main")).toHaveText(/已同步/);
    // Both words are in the note, or one of them in the copy the list shows beside it.
    for (const p of [a.page, b.page]) {
      await expect
        .poll(() =>
          p.evaluate(
            () =>
              [...document.querySelectorAll(".list-region .card")].map((c) => c.textContent ?? "").join("\n") +
              document.querySelector(".cm-content")?.textContent,
          ),
        )
        .toMatch(/甲写的[\s\S]*乙写的|乙写的[\s\S]*甲写的/);
    }
    await a.context.close();
    await b.context.close();
  });

  test("a password change signs the other devices out; deleting the account keeps this device's notes", async ({
    browser,
  }) => {
    const a = await openApp(browser, server);
    const b = await openApp(browser, server);
    await signIn(a.page, "wang", invite);
    await signIn(b.page, "wang", null);
    await newNote(a.page, "留在本机的笔记");

    await openSyncTab(a.page);
    await a.page.getByRole("button", { name: "修改密码" }).click();
    const pw = a.page.getByRole("dialog", { name: "修改密码" });
    await pw.getByLabel("现在的密码").fill(PASSWORD);
    await pw.getByLabel("新密码", { exact: true }).fill("short");
    await pw.getByLabel("再输入一次新密码").fill("short");
    await pw.getByRole("button", { name: "修改密码" }).click();
    await expect(pw.getByRole("alert")).toHaveText("新密码至少 8 位");
    await pw.getByLabel("新密码", { exact: true }).fill("another password");
    await pw.getByLabel("再输入一次新密码").fill("another password");
    await pw.getByRole("button", { name: "修改密码" }).click();
    await expect(a.page.getByText("密码已修改，其他设备需要重新登录")).toBeVisible();
    await expect(pw).toHaveCount(0);
    // The live channel may already have told it; a fresh start finds out from the server either way.
    await b.page.reload();
    await expect(b.page.getByRole("heading", { name: "云同步的登录已失效" })).toBeVisible();

    await a.page.getByRole("button", { name: "删除云端账号" }).click();
    const del = a.page.getByRole("dialog", { name: "删除云端账号" });
    await del.getByRole("button", { name: "永久删除账号" }).click();
    await expect(del.getByRole("alert")).toHaveText("请输入密码确认");
    await del.getByLabel("输入密码确认").fill(PASSWORD);
    await del.getByRole("button", { name: "永久删除账号" }).click();
    await expect(del.getByRole("alert")).toHaveText("账号名或密码不对");
    await del.getByLabel("输入密码确认").fill("another password");
    await del.getByRole("button", { name: "永久删除账号" }).click();
    await expect(a.page.getByText("云端账号和数据已删除，本机的笔记还在")).toBeVisible();
    await expect(a.page.locator(".sync-form")).toBeVisible();
    await closeSettings(a.page);
    await expect(a.page.locator(".sync-chip-main")).toHaveText("未开启云同步");
    await expect(cardTitles(a.page).filter({ hasText: "留在本机的笔记" })).toHaveCount(1);
    await a.context.close();
    await b.context.close();
  });

  test("the form checks in order, and a wrong invite code reads as a sentence", async ({ browser }) => {
    const a = await openApp(browser, server);
    await openSyncTab(a.page);
    const form = a.page.locator(".sync-form");
    await form.getByRole("radio", { name: "注册新账号" }).click();
    await form.getByLabel("账号名").fill("Ab");
    await form.getByRole("button", { name: "注册并开始同步" }).click();
    await expect(form.locator(".field-error")).toHaveText([
      "账号名 3–64 位，用字母、数字、下划线、点、@ 或连字符，以字母或数字开头",
      "密码至少 8 位",
      "请填写邀请码（向服务器的管理员要）",
    ]);
    await form.getByLabel("账号名").fill("zhao");
    await form.getByLabel("密码", { exact: true }).fill(PASSWORD);
    await form.getByLabel("再输入一次密码").fill(PASSWORD);
    await form.getByLabel("邀请码").fill(`${invite}x`);
    await form.getByRole("button", { name: "注册并开始同步" }).click();
    await expect(form.getByRole("alert")).toHaveText("邀请码不对");
    await form.getByRole("button", { name: "高级：使用自己的服务器" }).click();
    await form.getByLabel("服务器地址").fill("http://192.168.evil.net");
    await form.getByLabel("邀请码").fill(invite);
    await form.getByRole("button", { name: "注册并开始同步" }).click();
    await expect(form.getByRole("alert")).toHaveText("只能连接 https:// 开头的服务器（本机和局域网地址除外）");
    await a.context.close();
  });
});

test("a dismissed invitation banner stays dismissed after a reload", async ({ page }) => {
  await page.goto("/#/all");
  await notebookLoaded(page);
  const banner = page.locator(".sync-banner");
  await expect(banner.getByRole("heading", { name: "开启云同步" })).toBeVisible();
  await banner.getByRole("button", { name: "不再提示" }).click();
  await expect(banner).toHaveCount(0);
  await page.reload();
  await notebookLoaded(page);
  await expect(page.locator(".sync-chip-main")).toHaveText("未开启云同步");
  await expect(banner).toHaveCount(0);
});
