// Command palette benchmark in real Chromium over the generated notebook of 10,000 notes: the
// open key to the palette's first painted frame, and each keystroke in it to the painted,
// updated list. Builds the web edition into a temporary directory, serves it on loopback.
//   npx tsx bench/palette.bench.ts
import type { Page } from "@playwright/test";
import { generateNotebook } from "./fixtures/notebook";
import { seedPage } from "./fixtures/seed-page";
import { openWebBench, percentile } from "./fixtures/web-bench";
import { instrumentKeystrokePaint, keystrokePaintTimes } from "./keystroke-paint";

const PORT = Number(process.env.TB_BENCH_PORT ?? 8798);
const OPENS = 30;
const KEYS = 40;
/** Words of the generated notebook (Chinese, Latin, a tag prefix) and a command. */
const WORDS = ["plan", "的", "review", "#t", "设置", "全部"];

/** Marks, from the open key, the frame after the palette first appears; collects in __open. */
async function instrumentOpen(page: Page): Promise<void> {
  await page.evaluate(() => {
    const w = window as unknown as { __open: number[] };
    w.__open = [];
    let start = -1;
    // One measurement per open, however many changes the palette's first drawing makes.
    let waiting = false;
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      w.__open.push(performance.now() - start);
      start = -1;
      waiting = false;
    };
    document.addEventListener(
      "keydown",
      (e) => {
        if (e.code === "KeyK" && e.ctrlKey) start = performance.now();
      },
      true,
    );
    new MutationObserver(() => {
      if (start < 0 || waiting || !document.querySelector(".dialog.palette .palette-item")) return;
      waiting = true;
      requestAnimationFrame(() => channel.port2.postMessage(0));
    }).observe(document.body, { childList: true, subtree: true });
  });
}

async function openTimes(page: Page): Promise<number[]> {
  await instrumentOpen(page);
  for (let i = 0; i < OPENS; i++) {
    await page.keyboard.press("Control+k");
    // A locator's polling walks the whole page on the main thread, inside the frame being timed;
    // the page's own count tells when the palette has painted.
    await page.waitForFunction((n) => (window as unknown as { __open: number[] }).__open.length === n, i + 1);
    await page.keyboard.press("Escape");
    await page.locator(".dialog.palette").waitFor({ state: "detached" });
  }
  return page.evaluate(() => (window as unknown as { __open: number[] }).__open);
}

async function keystrokes(page: Page): Promise<number[]> {
  await page.keyboard.press("Control+k");
  const field = page.getByRole("combobox", { name: "搜索或跳转" });
  await field.waitFor();
  await instrumentKeystrokePaint(page);
  for (let i = 0; i < KEYS; i++) {
    const word = WORDS[i % WORDS.length];
    await field.fill("");
    await page.waitForTimeout(30);
    await page.keyboard.type(word.slice(0, 1 + (i % word.length)), { delay: 40 });
    await page.waitForTimeout(60);
  }
  return keystrokePaintTimes(page);
}

const median = (values: number[]) => percentile(values, 50);
const fmt = (n: number) => n.toFixed(1);
const line = (name: string, v: number[]) =>
  `${name} ms p50 ${fmt(median(v))} p95 ${fmt(percentile(v, 95))} max ${fmt(Math.max(...v))} (${v.length} samples)`;

async function main(): Promise<void> {
  const bench = await openWebBench(PORT, "palette", []);
  try {
    const page = await bench.context.newPage();
    await page.goto(`http://127.0.0.1:${PORT}/#/all`);
    await page.locator(".app").waitFor();
    const { notes, folders } = generateNotebook();
    await seedPage(page, notes, folders);
    await page.reload();
    await page.locator(".list-pane:not([aria-busy])").waitFor();
    const opens = await openTimes(page);
    const keys = await keystrokes(page);
    console.log(`notes ${notes.length}`);
    console.log(`palette first open (loads its code) ms ${fmt(opens[0])}`);
    console.log(line("palette open to first paint", opens.slice(1)));
    console.log(line("palette keystroke to painted list", keys));
  } finally {
    await bench.close();
  }
}

await main();
