// Start-up with sync wired in: without an account nothing leaves the page, whatever wakes the
// engine; and text a closed page left in the unsaved-text journal is in the notebook once it opens.
import { expect, test, type Page } from "@playwright/test";
import { cardTitles, noteContent, openWorkspace, seed } from "./workspace-helpers";

/** Counts the page's "online" listeners; only the sync engine listens for it. */
async function countOnlineListeners(page: Page): Promise<void> {
  await page.addInitScript(() => {
    const w = window as unknown as { __onlineListeners: number };
    w.__onlineListeners = 0;
    const add = window.addEventListener.bind(window);
    window.addEventListener = ((
      type: string,
      ...rest: [EventListenerOrEventListenerObject, (boolean | AddEventListenerOptions)?]
    ) => {
      if (type === "online") w.__onlineListeners++;
      return add(type, ...rest);
    }) as typeof window.addEventListener;
  });
}

test("without an account the engine starts, the footer says 未开启云同步 and nothing is sent anywhere", async ({
  page,
  baseURL,
}) => {
  const origin = new URL(baseURL ?? "http://127.0.0.1").origin;
  const requests: string[] = [];
  const sockets: string[] = [];
  const errors: string[] = [];
  page.on("request", (r) => requests.push(r.url()));
  page.on("websocket", (ws) => sockets.push(ws.url()));
  page.on("console", (m) => m.type() === "error" && errors.push(m.text()));
  await countOnlineListeners(page);
  await page.clock.install();

  await openWorkspace(page, "#/all");
  await expect(page.locator(".side-foot .sync-chip")).toHaveText("未开启云同步");
  expect(await page.evaluate(() => (window as unknown as { __onlineListeners: number }).__onlineListeners)).toBe(1);

  // Everything that wakes a signed-in engine: a stored change, the network coming back, the page
  // going to the background and back, page hide, and time for the quiet period and polling.
  await page.getByRole("button", { name: "新建笔记" }).first().click();
  await expect(page.locator(".ed-pane .cm-content")).toBeFocused();
  await page.keyboard.type("离线写的一篇");
  await page.clock.runFor(1_000);
  await expect(page.locator(".ed-status-text")).toHaveText("已保存");
  await page.evaluate(() => {
    dispatchEvent(new Event("online"));
    dispatchEvent(new PageTransitionEvent("pagehide", { persisted: true }));
    document.dispatchEvent(new Event("visibilitychange"));
  });
  await page.clock.runFor(3 * 60_000);
  await expect(page.locator(".side-foot .sync-chip")).toHaveText("未开启云同步");

  expect(requests.length).toBeGreaterThan(0);
  expect(requests.filter((u) => !u.startsWith(`${origin}/`) || u.includes("/v1/"))).toEqual([]);
  expect(sockets).toEqual([]);
  expect(errors.filter((e) => e.includes("同步"))).toEqual([]);
});

test("with an account the engine reaches its server at start-up, so the watch above sees sync traffic", async ({
  page,
  baseURL,
}) => {
  const origin = new URL(baseURL ?? "http://127.0.0.1").origin;
  const requests: string[] = [];
  page.on("request", (r) => requests.push(r.url()));
  await openWorkspace(page, "#/all");
  // A signed-in account whose server is the test server itself (it answers every sync call with 404).
  await page.evaluate(async (server) => {
    const db = await new Promise<IDBDatabase>((resolve, reject) => {
      const r = indexedDB.open("tamblor", 1);
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
    const tx = db.transaction("kv", "readwrite");
    tx.objectStore("kv").put(
      { server, userId: "u1", username: "测试", deviceId: "d1", token: "token-1", lastSyncAt: 0, revoked: false },
      "account",
    );
    await new Promise<void>((resolve, reject) => {
      tx.oncomplete = () => resolve();
      tx.onerror = () => reject(tx.error);
    });
    db.close();
  }, origin);
  await page.reload();
  await expect(page.locator(".app")).toBeVisible();
  await expect.poll(() => requests.filter((u) => u.startsWith(`${origin}/v1/`)).length).toBeGreaterThan(0);
});

test("text left in the unsaved-text journal is in the notebook before any note is opened", async ({ page }) => {
  // Medium width: no note opens by itself, so no editor pane is there to store the journal.
  await page.setViewportSize({ width: 900, height: 800 });
  await openWorkspace(page, "#/all");
  await seed(page, [{ id: "n-plan-0001", title: "计划", content: "周一：买菜" }]);
  // What the editor writes when the page closes over unsaved text: an edit of a stored note and
  // a new note that was never stored.
  await page.evaluate(() => {
    const at = Date.now();
    localStorage.setItem(
      "tb.unsaved",
      JSON.stringify({
        "n-plan-0001": {
          id: "n-plan-0001",
          title: "计划",
          content: "周一：买菜\n周二：跑步",
          baseTitle: "计划",
          baseContent: "周一：买菜",
          stored: true,
          folderId: null,
          diaryDate: null,
          at,
        },
        "n-new-00001": {
          id: "n-new-00001",
          title: "",
          content: "没来得及保存的新笔记",
          baseTitle: "",
          baseContent: "",
          stored: false,
          folderId: null,
          diaryDate: null,
          at,
        },
      }),
    );
  });
  await page.reload();
  await expect(page.locator(".app")).toBeVisible();

  // The list shows the rescued text with no editor open.
  await expect(page.locator(".ed-pane")).toHaveCount(0);
  await expect(cardTitles(page)).toHaveText(["没来得及保存的新笔记", "计划", "欢迎使用Tamblor"]);
  await expect(page.locator(".card", { hasText: "计划" }).locator(".card-preview")).toContainText("周二：跑步");
  expect(await noteContent(page, "n-plan-0001")).toBe("周一：买菜\n周二：跑步");
  expect(await noteContent(page, "n-new-00001")).toBe("没来得及保存的新笔记");
  expect(await page.evaluate(() => localStorage.getItem("tb.unsaved"))).toBeNull();

  await page.goto("/#/all/n/n-plan-0001");
  await expect(page.locator(".ed-pane .cm-content")).toHaveText("周一：买菜周二：跑步");
  await expect(page.locator(".ed-pane .cm-line")).toHaveText(["周一：买菜", "周二：跑步"]);
});
