// Picture benchmark in real Chromium: attaching a 24-megapixel JPEG (time until the note holds
// it, and the longest stretch the page's main thread was busy meanwhile), and keystroke-to-paint
// latency while such a picture is being prepared, against the same typing with none.
//   npx tsx bench/images.bench.ts
import type { Page } from "@playwright/test";
import { percentile, withHarnessPages } from "./browser";
import { drawFiles } from "../tests/e2e/images-helpers";
import { instrumentKeystrokePaint, keystrokePaintTimes } from "./keystroke-paint";

const PORT = Number(process.env.TB_BENCH_PORT ?? 8796);
const KEYSTROKES = Number(process.env.TB_BENCH_KEYS ?? 200);
const ATTACHES = 3;
/** 6000 × 4000: 24 megapixels. */
const PHOTO = { w: 6000, h: 4000 };

/** Draws the photo (noise, so it is as heavy to decode as a real one) and keeps it in the page. */
async function makePhoto(page: Page): Promise<number> {
  const [photo] = await drawFiles(page, [
    { name: "photo.jpg", type: "image/jpeg", ...PHOTO, fill: "noise", quality: 0.9 },
  ]);
  return page.evaluate((base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    (window as any).__photo = new File([bytes], "photo.jpg", { type: "image/jpeg" });
    return bytes.length;
  }, photo.base64);
}

/** Hands the photo to the strip's chooser; resolves when the note holds one more picture. */
const ATTACH = `(async () => {
  const before = document.querySelectorAll(".strip .strip-item").length;
  const input = document.querySelector(".strip input[type=file]");
  const dt = new DataTransfer();
  dt.items.add(window.__photo);
  input.files = dt.files;
  const start = performance.now();
  input.dispatchEvent(new Event("change", { bubbles: true }));
  await new Promise((resolve) => {
    const check = () => (document.querySelectorAll(".strip .strip-item").length > before ? resolve() : setTimeout(check, 5));
    check();
  });
  return performance.now() - start;
})()`;

/** Starts measuring the longest gap between turns of the main thread's task loop. */
const WATCH = `(() => {
  const w = window;
  w.__gap = 0;
  w.__watching = true;
  const ch = new MessageChannel();
  let last = performance.now();
  ch.port1.onmessage = () => {
    const now = performance.now();
    w.__gap = Math.max(w.__gap, now - last);
    last = now;
    if (w.__watching) ch.port2.postMessage(0);
  };
  ch.port2.postMessage(0);
})()`;

async function attachFigures(page: Page): Promise<{ ms: number[]; gap: number[] }> {
  const ms: number[] = [];
  const gap: number[] = [];
  for (let i = 0; i < ATTACHES; i++) {
    await page.evaluate(WATCH);
    ms.push(await page.evaluate(ATTACH));
    gap.push(await page.evaluate(() => (((window as any).__watching = false), (window as any).__gap)));
    await page.waitForTimeout(300);
  }
  return { ms, gap };
}

async function typing(page: Page, withPhoto: boolean): Promise<{ p50: number; p99: number; attached: number }> {
  await page.locator(".ed-pane .cm-content").click();
  await page.keyboard.press("Control+End");
  await instrumentKeystrokePaint(page);
  // Attaches go on one after another for as long as the typing lasts.
  if (withPhoto)
    await page.evaluate(`(() => {
      window.__attaching = true; window.__attached = 0;
      const loop = () => window.__attaching && ${ATTACH}.then(() => (window.__attached++, loop()));
      loop();
    })()`);
  for (let i = 0; i < KEYSTROKES; i++) {
    await page.keyboard.press(String.fromCharCode(97 + (i % 26)));
    await page.waitForTimeout(16);
  }
  const attached = withPhoto
    ? await page.evaluate(() => (((window as any).__attaching = false), (window as any).__attached as number))
    : 0;
  await page.waitForTimeout(100);
  const lat = await keystrokePaintTimes(page);
  return { p50: percentile(lat, 50), p99: percentile(lat, 99), attached };
}

async function main(): Promise<void> {
  await withHarnessPages(PORT, async (browser) => {
    const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    await page.goto(`http://127.0.0.1:${PORT}/__harness/workspace.html#/all`);
    await page.locator(".app").waitFor();
    await page.getByRole("button", { name: "新建笔记" }).first().click();
    await page.keyboard.type("基准");
    await page.keyboard.press("Control+s");
    await page.locator(".strip").waitFor();
    const bytes = await makePhoto(page);
    console.log(`photo_24mp_jpeg_bytes ${bytes}`);

    const attach = await attachFigures(page);
    console.log(`attach_24mp_ms ${attach.ms.map((v) => v.toFixed(0)).join(" ")}`);
    console.log(`attach_24mp_longest_main_thread_gap_ms ${attach.gap.map((v) => v.toFixed(1)).join(" ")}`);

    const idle = await typing(page, false);
    console.log(`keystroke_paint_no_image_p50_ms ${idle.p50.toFixed(2)}`);
    console.log(`keystroke_paint_no_image_p99_ms ${idle.p99.toFixed(2)}`);
    const busy = await typing(page, true);
    console.log(`keystroke_paint_preparing_p50_ms ${busy.p50.toFixed(2)}`);
    console.log(`keystroke_paint_preparing_p99_ms ${busy.p99.toFixed(2)}`);
    console.log(`images_prepared_while_typing ${busy.attached}`);
  });
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
