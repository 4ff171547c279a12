// Pictures in the workspace on Debian's Chromium: chosen, pasted and dropped files of every kept
// type, the ones that must be scaled or re-encoded, the ones that fail, the strip, the viewer
// with its keys, moves and undoable deletion, and the thumbnail on the note's card.
import { expect, test } from "@playwright/test";
import { expectAccessible } from "./accessibility";
import {
  asUpload,
  drawFiles,
  patchNote,
  sendFiles,
  sha256,
  storedImages,
  storedNote,
  TINY_GIF,
  toast,
  type FileSpec,
} from "./images-helpers";
import { openWorkspace, SHOT_DIR } from "./workspace-helpers";

const gif = (name: string, padTo = 0): FileSpec => {
  const bytes = Buffer.from(TINY_GIF, "base64");
  // Decoders stop at the trailer, so padding makes a large file of the same picture.
  const padded = padTo > bytes.length ? Buffer.concat([bytes, Buffer.alloc(padTo - bytes.length)]) : bytes;
  return { name, type: "image/gif", base64: padded.toString("base64") };
};
const strip = (page: import("@playwright/test").Page) => page.locator(".strip .strip-item");

test.beforeEach(async ({ page }) => {
  await openWorkspace(page, "#/all");
});

test("small PNG, JPEG, WebP and GIF files are stored byte for byte, by choosing, pasting and dropping", async ({
  page,
}) => {
  const id = await storedNote(page);
  const [png, jpeg, webp] = await drawFiles(page, [
    { name: "a.png", type: "image/png", w: 120, h: 80 },
    { name: "b.jpg", type: "image/jpeg", w: 90, h: 60, quality: 0.9 },
    { name: "c.webp", type: "image/webp", w: 64, h: 64, quality: 0.9 },
  ]);
  const tiny = gif("d.gif");

  await expect(page.locator(".strip-add")).toHaveText("添加图片");
  await page.locator(".strip input[type=file]").setInputFiles([asUpload(png)]);
  await expect(toast(page, "已添加 1 张图片")).toBeVisible();
  await expect(page.locator(".strip-add")).toHaveText("添加");
  await sendFiles(page, "paste", ".ed-pane .cm-content", [jpeg]);
  await expect(strip(page)).toHaveCount(2);
  await sendFiles(page, "drop", ".ed-pane .cm-content", [webp, tiny]);
  await expect(toast(page, "已添加 2 张图片")).toBeVisible();

  const images = await storedImages(page, id);
  expect(images.map(({ hash, bytesHash, mime, w, h, sort }) => ({ hash, bytesHash, mime, w, h, sort }))).toEqual([
    { hash: sha256(png.base64), bytesHash: sha256(png.base64), mime: "image/png", w: 120, h: 80, sort: 0 },
    { hash: sha256(jpeg.base64), bytesHash: sha256(jpeg.base64), mime: "image/jpeg", w: 90, h: 60, sort: 1 },
    { hash: sha256(webp.base64), bytesHash: sha256(webp.base64), mime: "image/webp", w: 64, h: 64, sort: 2 },
    { hash: sha256(tiny.base64), bytesHash: sha256(tiny.base64), mime: "image/gif", w: 1, h: 1, sort: 3 },
  ]);
  // Pasted and dropped pictures leave the text alone.
  await expect(page.locator(".ed-pane .cm-content")).toHaveText("有图的笔记");
  await expect(strip(page).first()).toHaveAccessibleName("查看第 1 张图片");
  await expect(strip(page).locator("img")).toHaveCount(4);
});

test("large pictures are scaled to 2560 px and re-encoded; a huge GIF becomes a still JPEG", async ({ page }) => {
  const id = await storedNote(page);
  const [photo, bigPng] = await drawFiles(page, [
    { name: "photo.jpg", type: "image/jpeg", w: 4000, h: 3000, fill: "noise", quality: 0.95 },
    { name: "wide.png", type: "image/png", w: 3000, h: 500, fill: "noise" },
  ]);
  expect(Buffer.from(photo.base64, "base64").length).toBeGreaterThan(2_621_440);
  const hugeGif = gif("huge.gif", 16 * 1024 * 1024);

  await page.locator(".strip input[type=file]").setInputFiles([asUpload(photo), asUpload(bigPng), asUpload(hugeGif)]);
  await expect(toast(page, "已添加 3 张图片")).toBeVisible({ timeout: 20_000 });
  const [a, b, c] = await storedImages(page, id);
  expect(a).toMatchObject({ mime: "image/jpeg", w: 2560, h: 1920 });
  expect(a.size).toBeLessThan(Buffer.from(photo.base64, "base64").length);
  // A noisy PNG stays too big as a PNG, so it is stored as a JPEG.
  expect(b).toMatchObject({ mime: "image/jpeg", w: 2560, h: 427 });
  expect(c).toMatchObject({ mime: "image/jpeg", w: 1, h: 1 });
  for (const im of [a, b, c]) expect(im.bytesHash).toBe(im.hash);
});

test("files that are not pictures or cannot be opened are reported, and the rest still attach", async ({ page }) => {
  const id = await storedNote(page);
  const [png] = await drawFiles(page, [{ name: "ok.png", type: "image/png", w: 10, h: 10 }]);
  const text: FileSpec = { name: "notes.txt", type: "text/plain", base64: Buffer.from("不是图片").toString("base64") };
  const corrupt: FileSpec = {
    name: "broken.png",
    type: "image/png",
    base64: Buffer.from("\x89PNG\r\n\x1a\n garbage").toString("base64"),
  };

  // Chosen by hand, a text file is refused with its own message.
  await page.locator(".strip input[type=file]").setInputFiles([asUpload(text), asUpload(corrupt), asUpload(png)]);
  await expect(toast(page, "已添加 1 张图片")).toBeVisible();
  await expect(toast(page, "这不是图片文件")).toBeVisible();
  await expect(toast(page, "这张图片打不开，换一张试试")).toBeVisible();

  // Dropped with a picture, a text file is passed over without a word.
  await sendFiles(page, "drop", ".ed-scroll", [text, png]);
  await expect(strip(page)).toHaveCount(2);
  const images = await storedImages(page, id);
  // The same bytes twice: two pictures, one blob.
  expect(images.map((i) => i.hash)).toEqual([sha256(png.base64), sha256(png.base64)]);
  expect(await page.locator(".toast-error").count()).toBeLessThanOrEqual(2);
});

test("pasting text and a picture together inserts the text and attaches the picture", async ({ page }) => {
  const id = await storedNote(page, "表格：");
  const [png] = await drawFiles(page, [{ name: "cells.png", type: "image/png", w: 40, h: 20 }]);
  await sendFiles(page, "paste", ".ed-pane .cm-content", [png], "甲\t乙");
  await expect(toast(page, "已添加 1 张图片")).toBeVisible();
  await expect(page.locator(".ed-pane .cm-content")).toHaveText("表格：甲\t乙");
  expect((await storedImages(page, id)).length).toBe(1);
});

test("the viewer pages with keys and buttons, moves pictures and deletes one with undo", async ({ page }) => {
  const id = await storedNote(page);
  const files = await drawFiles(page, [
    { name: "1.png", type: "image/png", w: 30, h: 20 },
    { name: "2.png", type: "image/png", w: 31, h: 20 },
    { name: "3.png", type: "image/png", w: 32, h: 20 },
  ]);
  const [h1, h2, h3] = files.map((f) => sha256(f.base64));
  await page.locator(".strip input[type=file]").setInputFiles(files.map(asUpload));
  await expect(strip(page)).toHaveCount(3);

  await strip(page).nth(1).click();
  const box = page.getByRole("dialog", { name: "查看图片" });
  await expect(box).toBeVisible();
  await expect(page.locator("html")).toHaveClass(/dialog-open/);
  const pos = box.locator(".lb-pos");
  await expect(pos).toHaveText("2 / 3");
  await expect(box.locator(".lb-img")).toBeVisible();
  await page.keyboard.press("ArrowRight");
  await expect(pos).toHaveText("3 / 3");
  await page.keyboard.press("ArrowRight");
  await expect(pos).toHaveText("3 / 3");
  await expect(box.getByRole("button", { name: "下一张" })).toBeDisabled();
  await expect(box.getByRole("button", { name: "往后挪一位" })).toBeDisabled();
  for (const _ of [1, 2, 3]) await page.keyboard.press("ArrowLeft");
  await expect(pos).toHaveText("1 / 3");
  await expect(box.getByRole("button", { name: "上一张" })).toBeDisabled();
  await expect(box.getByRole("button", { name: "往前挪一位" })).toBeDisabled();

  // Moving the first picture one place later keeps it in view at its new place.
  await box.getByRole("button", { name: "往后挪一位" }).click();
  await expect(pos).toHaveText("2 / 3");
  await expect
    .poll(async () => (await storedImages(page, id)).map((i) => [i.hash, i.sort]))
    .toEqual([
      [h2, 0],
      [h1, 1],
      [h3, 2],
    ]);

  await box.getByRole("button", { name: "删除这张图片" }).click();
  await expect(pos).toHaveText("2 / 2");
  await expect.poll(async () => (await storedImages(page, id)).map((i) => i.hash)).toEqual([h2, h3]);
  await toast(page, "已删除这张图片").getByRole("button", { name: "撤销" }).click();
  await expect.poll(async () => (await storedImages(page, id)).map((i) => i.hash)).toEqual([h2, h3, h1]);
  await expect(pos).toHaveText("2 / 3");

  // A click beside the picture closes; Escape closes too.
  await box.locator(".lb-img").click();
  await expect(box).toBeVisible();
  await box.locator(".lb-stage").click({ position: { x: 2, y: 2 } });
  await expect(box).toHaveCount(0);
  await strip(page).first().click();
  await expect(box).toBeVisible();
  await page.keyboard.press("Escape");
  await expect(box).toHaveCount(0);
  await expect(page.locator("html")).not.toHaveClass(/dialog-open/);
  await expect(strip(page)).toHaveCount(3);
});

test("the viewer closes itself when the note's last picture is deleted", async ({ page }) => {
  await storedNote(page);
  const [png] = await drawFiles(page, [{ name: "only.png", type: "image/png", w: 10, h: 10 }]);
  await page.locator(".strip input[type=file]").setInputFiles([asUpload(png)]);
  await strip(page).first().click();
  const box = page.getByRole("dialog", { name: "查看图片" });
  await expect(box.getByRole("button", { name: "往前挪一位" })).toHaveCount(0);
  await box.getByRole("button", { name: "删除这张图片" }).click();
  await expect(box).toHaveCount(0);
  await expect(strip(page)).toHaveCount(0);
  await expect(page.locator(".strip-add")).toHaveText("添加图片");
});

test("the note's card shows its first picture's thumbnail once it is made", async ({ page }) => {
  await storedNote(page);
  const card = page.locator(".card.is-selected");
  const [png] = await drawFiles(page, [{ name: "t.png", type: "image/png", w: 600, h: 400 }]);
  await page.locator(".strip input[type=file]").setInputFiles([asUpload(png)]);
  const thumb = card.locator(".card-thumb img");
  await expect(thumb).toBeVisible();
  const size = await thumb.evaluate(async (img: HTMLImageElement) => {
    await img.decode();
    return [img.naturalWidth, img.naturalHeight];
  });
  expect(size).toEqual([240, 160]);
  // A start with the note already there draws it too.
  await page.reload();
  await expect(page.locator(`.card[data-note-id] .card-thumb img`)).toBeVisible();
});

for (const theme of ["light", "dark"] as const) {
  for (const width of [1400, 420]) {
    test.describe(`${theme}, ${width} px`, () => {
      // Set before the page first loads: a wide page made narrow later may open a note by itself first.
      test.use({ colorScheme: theme, viewport: { width, height: 900 } });

      test("the strip and the viewer pass the accessibility scan", async ({ page }) => {
        await storedNote(page);
        const files = await drawFiles(page, [
          { name: "1.png", type: "image/png", w: 300, h: 200 },
          { name: "2.jpg", type: "image/jpeg", w: 200, h: 300 },
        ]);
        await page.locator(".strip input[type=file]").setInputFiles(files.map(asUpload));
        await expect(strip(page).locator("img")).toHaveCount(2);
        await expectAccessible(page, `image strip ${theme} ${width}`);
        await page.screenshot({ path: `${SHOT_DIR}/strip-${theme}-${width}.png` });
        await strip(page).nth(1).click();
        await expect(page.locator(".lb-img")).toBeVisible();
        await expectAccessible(page, `lightbox ${theme} ${width}`);
        await page.screenshot({ path: `${SHOT_DIR}/lightbox-${theme}-${width}.png` });
      });
    });
  }
}

test("a picture whose bytes are not here yet shows placeholders, and a note in the trash shows its pictures read-only", async ({
  page,
}) => {
  const id = await storedNote(page, "等云端的图");
  const [png] = await drawFiles(page, [{ name: "here.png", type: "image/png", w: 20, h: 20 }]);
  await page.locator(".strip input[type=file]").setInputFiles([asUpload(png)]);
  await expect(strip(page).locator("img")).toHaveCount(1);
  // A second picture the note names by a hash whose blob never arrived (as after a sync cut short).
  await patchNote(page, id, {
    prependImages: [{ id: "img-away", hash: "0".repeat(64), w: 10, h: 10, sort: -1, createdAt: Date.now() }],
  });
  await page.reload();
  await expect(strip(page)).toHaveCount(2);
  await expect(strip(page).first().locator(".strip-missing")).toBeVisible();
  await expect(page.locator(`.card[data-note-id="${id}"] .card-thumb img`)).toHaveCount(0);
  await strip(page).first().click();
  const box = page.getByRole("dialog", { name: "查看图片" });
  await expect(box).toContainText("这张图片还在云端，同步完成后会显示出来。");
  await page.keyboard.press("ArrowRight");
  await expect(box.locator(".lb-img")).toBeVisible();
  await page.keyboard.press("Escape");

  // In the trash: the pictures are shown, but nothing adds, moves or deletes them.
  await patchNote(page, id, { deletedAt: Date.now() });
  await page.goto(`/#/trash/n/${id}`);
  await page.reload();
  await expect(page.locator(".ed-banner")).toBeVisible();
  await expect(strip(page)).toHaveCount(2);
  await expect(page.locator(".strip-add")).toHaveCount(0);
  await strip(page).nth(1).click();
  await expect(box.locator(".lb-img")).toBeVisible();
  for (const tool of ["往前挪一位", "往后挪一位", "删除这张图片"])
    await expect(box.getByRole("button", { name: tool })).toHaveCount(0);
  await expect(box.getByRole("button", { name: "关闭" })).toBeVisible();
});
