// A picture attached in one window reaches a second window of the same account through the real
// server, byte for byte.
import { expect, test } from "@playwright/test";
import { TestServer } from "../node/sync/server";
import { asUpload, drawFiles, sha256, storedImages, storedNote, toast } from "./images-helpers";
import { notebookLoaded } from "./workspace-helpers";

const HARNESS = "/__harness/workspace.html#/all";

let server: TestServer;
test.beforeAll(async () => {
  server = await TestServer.start();
});
test.afterAll(async () => {
  await server?.stop();
});

test("an attached picture reaches the account's other window with the same bytes", async ({ browser }) => {
  const [one, two] = [await browser.newContext(), await browser.newContext()];
  try {
    const [a, b] = [await one.newPage(), await two.newPage()];
    for (const page of [a, b]) {
      await page.goto(HARNESS);
      await notebookLoaded(page);
      await page.waitForFunction(() => window.__tbSync !== undefined);
    }
    // Through the engine, as the account dialog signs in: the first window registers, the second logs in.
    const signIn = ({ url, register }: { url: string; register: boolean }) =>
      window.__tbSync!.signIn(url, "album-1", "correct horse 12", "", register);
    await a.evaluate(signIn, { url: server.url, register: true });
    await b.evaluate(signIn, { url: server.url, register: false });

    const id = await storedNote(a, "带去另一台设备的图");
    const [photo] = await drawFiles(a, [
      { name: "p.jpg", type: "image/jpeg", w: 640, h: 480, fill: "noise", quality: 0.8 },
    ]);
    await a.locator(".strip input[type=file]").setInputFiles([asUpload(photo)]);
    await expect(toast(a, "已添加 1 张图片")).toBeVisible();
    await a.evaluate(() => window.__tbSync!.syncNow());

    await b.evaluate(() => window.__tbSync!.syncNow());
    const card = b.locator(`.card[data-note-id="${id}"]`);
    await expect(card).toBeVisible({ timeout: 15_000 });
    await expect(card.locator(".card-thumb img")).toBeVisible();
    const [there] = await storedImages(b, id);
    expect(there).toMatchObject({
      hash: sha256(photo.base64),
      bytesHash: sha256(photo.base64),
      mime: "image/jpeg",
      w: 640,
      h: 480,
    });
  } finally {
    await one.close();
    await two.close();
  }
});
