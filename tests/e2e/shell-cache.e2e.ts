// The offline shell across builds: installing keeps the whole build, a new build's worker drops
// the caches of older builds (and nothing else), the page still starts without network, and a tab
// left on an older build reloads into the new one when a view's code is gone.
// The builds are served from a copy of the output by a server of this test's own.
import { expect, test, type Page } from "@playwright/test";
import { spawn, type ChildProcess } from "node:child_process";
import { cpSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { cardTitles, notebookLoaded } from "./workspace-helpers";

const PREFIX = "tb-shell-";
const buildOf = (source: string) => /const BUILD = "([^"]+)";/.exec(source)![1];
const cacheNames = (page: Page) => page.evaluate(() => caches.keys().then((k) => k.sort()));
const cacheSize = (page: Page, name: string) =>
  page.evaluate(
    (n) =>
      caches
        .open(n)
        .then((c) => c.keys())
        .then((k) => k.length),
    name,
  );

let dist = "";
let server: ChildProcess | null = null;
let origin = "";

test.beforeEach(async () => {
  dist = mkdtempSync(join(tmpdir(), "tb-shell-builds-"));
  cpSync(resolve(process.env.TB_DIST ?? "dist", "web"), join(dist, "web"), { recursive: true });
  const child = spawn(process.execPath, ["tests/e2e/static-server.mjs", "0"], {
    env: { ...process.env, TB_DIST: dist },
    stdio: ["ignore", "pipe", "inherit"],
  });
  server = child;
  const port = await new Promise<number>((done, fail) => {
    child.stdout!.once("data", (d: Buffer) => done(Number.parseInt(d.toString(), 10)));
    child.once("exit", (code) => fail(new Error(`server ended: ${code}`)));
  });
  origin = `http://127.0.0.1:${port}`;
});

test.afterEach(() => {
  server?.kill();
  rmSync(dist, { recursive: true, force: true });
});

test("a new build's worker drops the older builds' caches and the page still starts offline", async ({
  page,
  context,
}) => {
  const workerFile = join(dist, "web", "sw.js");
  const source = readFileSync(workerFile, "utf8");
  const first = buildOf(source);
  const assets = JSON.parse(/const ASSETS = (\[.*\]);/.exec(source)![1]) as string[];
  await page.goto(`${origin}/`);
  await notebookLoaded(page);
  await expect(cardTitles(page)).toHaveText(["欢迎使用Tamblor"]);
  await expect.poll(() => cacheNames(page)).toEqual([PREFIX + first]);
  // Installing kept the page and every file of the build, not only what this visit loaded.
  expect(await cacheSize(page, PREFIX + first)).toBe(assets.length + 1);
  // Another application's cache on the same origin is not this worker's to drop.
  await page.evaluate(() => caches.open("someone-else").then((c) => c.put("/x", new Response("x"))));

  const next = "0123456789abcdef";
  writeFileSync(workerFile, source.replace(`const BUILD = "${first}";`, `const BUILD = "${next}";`));
  await page.evaluate(() => navigator.serviceWorker.ready.then((reg) => reg.update()));
  await expect.poll(() => cacheNames(page)).toEqual(["someone-else", PREFIX + next]);
  expect(await cacheSize(page, PREFIX + next)).toBe(assets.length + 1);

  await context.setOffline(true);
  await page.reload();
  await expect(cardTitles(page)).toHaveText(["欢迎使用Tamblor"]);
  await context.setOffline(false);
});

test("a tab left on an older build stores its typing and reloads when a view's code is gone", async ({ page }) => {
  await page.goto(`${origin}/`);
  await notebookLoaded(page);
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
  await expect.poll(() => cacheNames(page)).toHaveLength(1);
  // What a newer build leaves behind for this tab: the palette's code neither served nor cached.
  const chunk = readdirSync(join(dist, "web", "assets")).find((f) => /^palette-.*\.js$/.test(f))!;
  rmSync(join(dist, "web", "assets", chunk));
  await page.evaluate(async (file) => {
    for (const name of await caches.keys()) {
      const cache = await caches.open(name);
      for (const req of await cache.keys()) if (req.url.endsWith(file)) await cache.delete(req);
    }
  }, chunk);

  await page.getByRole("button", { name: "新建笔记" }).first().click();
  await page.keyboard.type("旧版本里写的字");
  await page.evaluate(() => Object.assign(window, { olderBuild: true }));
  // Wait for the reload itself: asking the page while it navigates away loses the question.
  const reloaded = page.waitForEvent("load");
  await page.keyboard.press("Control+k");
  await reloaded;
  expect(await page.evaluate(() => "olderBuild" in window)).toBe(false);
  await notebookLoaded(page);
  await expect(cardTitles(page).filter({ hasText: "旧版本里写的字" })).toHaveCount(1);
  // The palette is still missing after the reload: the page does not reload a second time.
  await page.evaluate(() => Object.assign(window, { newerBuild: true }));
  await page.keyboard.press("Control+k");
  await expect(page.locator(".toast-text")).toBeVisible();
  expect(await page.evaluate(() => "newerBuild" in window)).toBe(true);
});
