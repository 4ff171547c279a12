// Diary benchmark in real Chromium over the generated notebook of 10,000 notes, with 60 of its
// diary entries moved into the current month: the diary view's first paint, both when the
// sidebar switches to it from the note list and when a start opens straight into it.
//   npx tsx bench/diary.bench.ts
import type { Page } from "@playwright/test";
import { dayKey } from "../core/index";
import { generateNotebook } from "./fixtures/notebook";
import { seedPage } from "./fixtures/seed-page";
import { openWebBench, percentile } from "./fixtures/web-bench";

const PORT = Number(process.env.TB_BENCH_PORT ?? 8797);
const RUNS = 15;
const MONTH_ENTRIES = 60;
const HOUR_MS = 3_600_000;

const fmt = (n: number) => n.toFixed(1);
const line = (name: string, v: number[]) =>
  `${name} ms p50 ${fmt(percentile(v, 50))} p95 ${fmt(percentile(v, 95))} max ${fmt(Math.max(...v))}`;

/** The notebook with its first 60 diary entries spread over this month's days up to today. */
function notebookWithMonth() {
  const { notes, folders } = generateNotebook();
  const today = new Date();
  let moved = 0;
  const out = notes.map((n) => {
    if (n.diaryDate === null || n.deletedAt !== null || moved >= MONTH_ENTRIES) return n;
    const day = (moved % today.getDate()) + 1;
    const t = new Date(today.getFullYear(), today.getMonth(), day, 8).getTime() + moved * HOUR_MS;
    moved += 1;
    return { ...n, diaryDate: dayKey(new Date(today.getFullYear(), today.getMonth(), day)), createdAt: t };
  });
  return { notes: out, folders, moved };
}

/** From the sidebar click to the frame after the one that first showed the month's cards. */
async function switchToDiary(page: Page): Promise<number> {
  return page.evaluate(
    () =>
      new Promise<number>((resolve) => {
        const button = [...document.querySelectorAll<HTMLButtonElement>(".sidebar button")].find((b) =>
          b.textContent?.startsWith("日记"),
        );
        if (!button) throw new Error("no diary row");
        const t0 = performance.now();
        const seen = new MutationObserver(() => {
          if (!document.querySelector(".diary-view .card")) return;
          seen.disconnect();
          // rAF runs before the paint; the message after it lands once the frame is out.
          const channel = new MessageChannel();
          channel.port1.onmessage = () => resolve(performance.now() - t0);
          requestAnimationFrame(() => channel.port2.postMessage(0));
        });
        seen.observe(document, { childList: true, subtree: true });
        button.click();
      }),
  );
}

/** Marks, from the first script of every page, the frame after the first one with diary cards. */
const PAINT_PROBE = `(() => {
  const seen = new MutationObserver(() => {
    if (!document.querySelector(".diary-view .card")) return;
    seen.disconnect();
    const channel = new MessageChannel();
    channel.port1.onmessage = () => { globalThis.__tbDiaryPainted = performance.now(); };
    requestAnimationFrame(() => channel.port2.postMessage(0));
  });
  seen.observe(document, { childList: true, subtree: true });
})();`;

/** From navigation start to the painted diary view, on a start that opens at the diary. */
async function startAtDiary(page: Page): Promise<number> {
  await page.reload({ waitUntil: "commit" });
  const handle = await page.waitForFunction(
    () => (globalThis as { __tbDiaryPainted?: number }).__tbDiaryPainted,
    undefined,
    { timeout: 120_000 },
  );
  const painted = (await handle.jsonValue()) as number;
  await page.waitForFunction(() => performance.getEntriesByName("tb-loaded").length > 0, undefined, {
    timeout: 120_000,
  });
  return painted;
}

async function main(): Promise<void> {
  const { context, close } = await openWebBench(PORT, "diary", [PAINT_PROBE]);
  try {
    const page = await context.newPage();
    await page.goto(`http://127.0.0.1:${PORT}/#/all`);
    await page.locator(".app").waitFor();
    const { notes, folders, moved } = notebookWithMonth();
    await seedPage(page, notes, folders);
    await page.reload();
    await page.locator(".list-pane:not([aria-busy])").waitFor({ timeout: 120_000 });

    const switched: number[] = [];
    for (let i = 0; i < RUNS; i++) {
      await page.goto(`http://127.0.0.1:${PORT}/#/all`);
      await page.locator(".list-region .card").first().waitFor();
      switched.push(await switchToDiary(page));
    }
    const cards = await page.locator(".diary-view .card").count();
    await page.goto(`http://127.0.0.1:${PORT}/#/diary`);
    const started: number[] = [];
    for (let i = 0; i < RUNS; i++) started.push(await startAtDiary(page));

    console.log(`notes ${notes.length}, diary entries this month ${moved} (cards drawn ${cards})`);
    console.log(line("sidebar click to painted diary view", switched));
    console.log(line("start at the diary to painted view", started));
  } finally {
    await close();
  }
}

await main();
