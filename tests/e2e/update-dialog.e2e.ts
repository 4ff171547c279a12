// The update dialog over a stand-in of the desktop host's updater: the test drives the download's
// events itself, so each state is seen. (The real host's updater has its own tests under host/.)
import { expect, test, type Page } from "@playwright/test";
import { expectAccessible } from "./accessibility";
import { noteContent, openWorkspace } from "./workspace-helpers";

interface Stand {
  checks: number;
  relaunched: number;
  emit?: (e: unknown) => void;
  finish?: (err?: string) => void;
  version: string | null;
  failCheck: boolean;
}

async function standInHost(page: Page): Promise<void> {
  await page.addInitScript(() => {
    const stand: Stand = { checks: 0, relaunched: 0, version: "0.2.0", failCheck: false };
    (window as unknown as { __stand: Stand }).__stand = stand;
    Object.defineProperty(window, "__TB_HOST__", {
      value: {
        core: { invoke: async () => null },
        updater: {
          check: async () => {
            stand.checks++;
            if (stand.failCheck) throw new Error("offline");
            if (stand.version === null) return null;
            return {
              version: stand.version,
              currentVersion: "0.1.0",
              body: "修了几个问题",
              date: "",
              downloadAndInstall: (on: (e: unknown) => void) =>
                new Promise<void>((ok, fail) => {
                  stand.emit = on;
                  stand.finish = (err) => (err ? fail(new Error(err)) : ok());
                }),
            };
          },
        },
        process: { relaunch: async () => void stand.relaunched++, exit: async () => {} },
      },
    });
  });
}

async function manualCheck(page: Page): Promise<void> {
  await page.keyboard.press("Control+,");
  await page.getByRole("tab", { name: "快捷键与关于" }).click();
  await expect(page.getByText("版本 0.1.0 · 桌面版")).toBeVisible();
  await page.getByRole("button", { name: "检查更新" }).click();
}

test("ask, download without a length, install, save unsaved text, relaunch; 以后再说 skips the version", async ({
  page,
}) => {
  await standInHost(page);
  await openWorkspace(page, "#/all");
  await page.locator("body").press("Control+n");
  await expect(page.locator(".cm-content")).toBeFocused();
  const id = new URL(page.url()).hash.split("/").pop() ?? "";
  await page.keyboard.type("更新前写下的");

  await manualCheck(page);
  const ask = page.getByRole("dialog", { name: "发现新版本 0.2.0" });
  await expect(ask).toContainText("修了几个问题");
  await expectAccessible(page, "update dialog");
  await ask.getByRole("button", { name: "立即更新" }).click();
  const down = page.getByRole("dialog", { name: "正在下载更新" });
  await expect(down).toBeVisible();
  await page.evaluate(() => (window as unknown as { __stand: Stand }).__stand.emit?.({ event: "Started", data: {} }));
  await page.evaluate(() =>
    (window as unknown as { __stand: Stand }).__stand.emit?.({ event: "Progress", data: { chunkLength: 1536 } }),
  );
  await expect(down).toContainText("已下载 1.5 KB");
  await expect(down.locator(".update-bar")).toHaveClass(/is-indeterminate/);
  // Neither Escape nor a button can close it while the download runs: none is offered.
  await page.keyboard.press("Escape");
  await expect(down).toBeVisible();
  await expect(down.getByRole("button")).toHaveCount(0);
  await page.evaluate(() => (window as unknown as { __stand: Stand }).__stand.finish?.());
  await expect(page.getByRole("dialog", { name: "更新已安装" })).toBeVisible();
  expect(await page.evaluate(() => (window as unknown as { __stand: Stand }).__stand.relaunched)).toBe(1);
  expect(await noteContent(page, id)).toBe("更新前写下的");
  await page.getByRole("button", { name: "好的" }).click();

  await page.getByRole("button", { name: "检查更新" }).click();
  await page.getByRole("dialog", { name: "发现新版本 0.2.0" }).getByRole("button", { name: "以后再说" }).click();
  expect(await page.evaluate(() => JSON.parse(localStorage.getItem("tb.settings") ?? "{}").skippedUpdate)).toBe(
    "0.2.0",
  );
});

test("a known length fills the bar; a failed install returns to the question with a toast; a failed check says so", async ({
  page,
}) => {
  await standInHost(page);
  await openWorkspace(page, "#/all");
  await manualCheck(page);
  await page.getByRole("button", { name: "立即更新" }).click();
  await page.evaluate(() =>
    (window as unknown as { __stand: Stand }).__stand.emit?.({ event: "Started", data: { contentLength: 4096 } }),
  );
  await page.evaluate(() =>
    (window as unknown as { __stand: Stand }).__stand.emit?.({ event: "Progress", data: { chunkLength: 1024 } }),
  );
  const bar = page.getByRole("progressbar", { name: "下载进度" });
  await expect(bar).toHaveAttribute("aria-valuenow", "25");
  await expect(page.getByRole("dialog", { name: "正在下载更新" })).toContainText("1.0 KB / 4.0 KB");
  await page.evaluate(() => (window as unknown as { __stand: Stand }).__stand.finish?.("signature does not verify"));
  await expect(page.getByText("更新没有成功，请检查网络后重试")).toBeVisible();
  await expect(page.getByRole("dialog", { name: "发现新版本 0.2.0" })).toBeVisible();
  expect(await page.evaluate(() => (window as unknown as { __stand: Stand }).__stand.relaunched)).toBe(0);
  await page.getByRole("button", { name: "以后再说" }).click();

  await page.evaluate(() => ((window as unknown as { __stand: Stand }).__stand.failCheck = true));
  await page.getByRole("button", { name: "检查更新" }).click();
  await expect(page.getByText("没能检查更新，请确认网络连接后再试")).toBeVisible();
  await page.evaluate(() => {
    (window as unknown as { __stand: Stand }).__stand.failCheck = false;
    (window as unknown as { __stand: Stand }).__stand.version = null;
  });
  await page.getByRole("button", { name: "检查更新" }).click();
  await expect(page.getByText("已经是最新版本（0.1.0）")).toBeVisible();
});

test("the automatic check announces a new version 5 s after start and opens the dialog from the toast", async ({
  page,
}) => {
  await page.clock.install();
  await standInHost(page);
  await openWorkspace(page, "#/all");
  await page.clock.runFor(5_000);
  const toast = page.getByText("发现新版本 0.2.0");
  await expect(toast).toBeVisible();
  await page.getByRole("button", { name: "查看" }).click();
  await expect(page.getByRole("dialog", { name: "发现新版本 0.2.0" })).toBeVisible();
  expect(await page.evaluate(() => (window as unknown as { __stand: Stand }).__stand.checks)).toBe(1);
});
