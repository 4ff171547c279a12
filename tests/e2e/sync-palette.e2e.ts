// The palette's sync commands against the real server: each one run from Ctrl+K does its job, and
// an open palette follows the sign-in state as it changes underneath it.
import { expect, test, type Page } from "@playwright/test";
import type { TestServer } from "../node/sync/server";
import { expectAccessible } from "./accessibility";
import { closeSettings, openApp, signIn, startServer, submitSignIn } from "./sync-helpers";
import { SHOT_DIR } from "./workspace-helpers";

const field = (page: Page) => page.getByRole("combobox", { name: "搜索或跳转" });

/** The palette's command items as [id, label]; note hits (the welcome note speaks of sync) left out. */
const commands = (page: Page) =>
  page
    .locator("#palette-list [role=option]")
    .evaluateAll((els) =>
      els
        .filter((e) => /^pal-[cn]:/.test(e.id))
        .map((e) => [e.id, e.querySelector(".palette-label")?.textContent ?? ""]),
    );

async function openPalette(page: Page, query: string): Promise<void> {
  await page.locator("body").press("Control+k");
  await expect(field(page)).toBeFocused();
  await field(page).fill(query);
}

/** Scans the open palette in both themes, following the system's scheme as the page does. */
async function scanBothThemes(page: Page, label: string): Promise<void> {
  for (const theme of ["light", "dark"] as const) {
    await page.emulateMedia({ colorScheme: theme });
    await expect(page.locator("html")).toHaveAttribute("data-theme", theme);
    await expectAccessible(page, `${label} ${theme}`);
    await page.screenshot({ path: `${SHOT_DIR}/palette-${label.replace(/ /g, "-")}-${theme}.png` });
  }
}

let server: TestServer;
let invite: string;
test.beforeEach(async () => ({ server, invite } = await startServer()));
test.afterEach(async () => server.stop());

test("sign in, open the account and sync now from the palette; an open palette follows a revocation", async ({
  browser,
}) => {
  const a = await openApp(browser, server);
  const b = await openApp(browser, server);

  // Signed out: the way in is among the opening commands, and there is nothing to sync yet.
  await openPalette(a.page, "");
  await expect(a.page.locator("#pal-c\\:sync .palette-label")).toHaveText("开启云同步");
  await expect(a.page.locator("#pal-c\\:syncnow")).toHaveCount(0);
  await scanBothThemes(a.page, "sync signed out");
  await field(a.page).fill("云同步");
  await expect.poll(() => commands(a.page)).toEqual([["pal-c:sync", "开启云同步"]]);
  await field(a.page).press("Enter");
  await expect(a.page.getByRole("tab", { name: "云同步" })).toHaveAttribute("aria-selected", "true");
  await submitSignIn(a.page, "mei", invite);
  await closeSettings(a.page);
  await expect(a.page.locator(".sync-chip-main")).toHaveText(/已同步/);

  await signIn(b.page, "mei", null);
  await openPalette(b.page, "");
  // Never among the opening eight, even signed in.
  await expect(b.page.locator("#pal-c\\:sync .palette-label")).toHaveText("云同步：账号与设备");
  await expect(b.page.locator("#pal-c\\:syncnow")).toHaveCount(0);
  await field(b.page).fill("同步");
  await expect
    .poll(() => commands(b.page))
    .toEqual([
      ["pal-c:sync", "云同步：账号与设备"],
      ["pal-c:syncnow", "立即同步"],
    ]);
  await scanBothThemes(b.page, "sync signed in");

  // The first window signs the second out while the second's palette stays open.
  await openPalette(a.page, "账号与设备");
  await field(a.page).press("Enter");
  await expect(a.page.locator(".sync-account")).toBeVisible();
  await expect(a.page.locator(".device-row")).toHaveCount(2);
  const other = a.page.locator(".device-row").filter({ has: a.page.getByRole("button", { name: /退出/ }) });
  await other.getByRole("button").click();
  await a.page.getByRole("dialog", { name: /^让「/ }).getByRole("button", { name: "退出登录" }).click();
  await expect(a.page.locator(".device-row")).toHaveCount(1);
  await expect.poll(() => commands(b.page)).toEqual([["pal-c:sync", "开启云同步"]]);
  await closeSettings(a.page);

  // With the server gone, only a cycle can find out: 立即同步 starts one.
  await server.kill9();
  await expect(a.page.locator(".sync-chip-main")).toHaveText(/已同步/);
  await openPalette(a.page, "立即同步");
  await field(a.page).press("Enter");
  await expect(a.page.locator(".dialog.palette")).toHaveCount(0);
  await expect(a.page.locator(".sync-chip-main")).toHaveText("离线，联网后自动同步");
  await a.context.close();
  await b.context.close();
});
