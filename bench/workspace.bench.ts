// Workspace benchmark in real Chromium over a generated notebook of 10,000 notes: start-up to the
// painted list against a bare database read of the same notes in the same run (with the first
// screen kept by the last start, and without it), one filter keystroke to the updated list, and
// the work per frame while scrolling the list.
// Builds the web edition into a temporary directory, serves it on loopback, prints numbers.
//   npx tsx bench/workspace.bench.ts
import type { Page } from "@playwright/test";
import { FIRST_SCREEN_SAVE_MS } from "../ui/app/first-screen";
import { generateNotebook } from "./fixtures/notebook";
import { seedPage } from "./fixtures/seed-page";
import { openWebBench, percentile } from "./fixtures/web-bench";
import { instrumentKeystrokePaint, keystrokePaintTimes } from "./keystroke-paint";

const PORT = Number(process.env.TB_BENCH_PORT ?? 8796);
const RUNS = 5;
const FILTER_KEYS = 20;
const SCROLL_STEPS = 300;
const SCROLL_STEP_PX = 140;
/** Longer than the delay after which a running window keeps its first screen. */
const SETTLE_MS = FIRST_SCREEN_SAVE_MS + 500;

const median = (values: number[]) => percentile(values, 50);
const fmt = (n: number) => n.toFixed(1);

/** Puts the generated notebook into the page's database (created by the first start). */
async function seedNotebook(page: Page): Promise<number> {
  const { notes, folders } = generateNotebook();
  await seedPage(page, notes, folders);
  return notes.length;
}

/**
 * Records, from the first script of every page, when the first note card's text was painted:
 * card titles are marked for element timing as soon as they are in the document, and the
 * browser reports the frame that painted the first of them.
 */
const PAINT_PROBE = `(() => {
  const seen = new MutationObserver(() => {
    for (const title of document.querySelectorAll(".list-region .card .card-title-text:not([elementtiming])")) title.setAttribute("elementtiming", "tb-card");
  });
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) {
      if (e.identifier !== "tb-card" || globalThis.__tbListPainted) continue;
      globalThis.__tbListPainted = e.renderTime || e.loadTime;
      seen.disconnect();
    }
  }).observe({ type: "element", buffered: true });
  seen.observe(document, { childList: true, subtree: true });
})();`;

/** Start-up milestones per run, in ms from navigation: see `MILESTONES`. */
const milestones: Record<string, number>[] = [];
const MILESTONES = ["tb-script", "tb-lock", "tb-db-open", "tb-first-screen", "tb-frame", "tb-loaded"];

/** Milliseconds from navigation start to the first frame painted with note cards in it. */
async function startToPaintedList(page: Page): Promise<number> {
  await page.reload({ waitUntil: "commit" });
  const handle = await page.waitForFunction(
    () => (globalThis as { __tbListPainted?: number }).__tbListPainted,
    undefined,
    { timeout: 120_000 },
  );
  const painted = (await handle.jsonValue()) as number;
  // The whole notebook is in once "tb-loaded" is marked; wait for it so no run overlaps the next.
  await page.waitForFunction(() => performance.getEntriesByName("tb-loaded").length > 0, undefined, {
    timeout: 120_000,
  });
  milestones.push(
    await page.evaluate(() =>
      Object.fromEntries(performance.getEntriesByType("mark").map((m) => [m.name, m.startTime])),
    ),
  );
  return painted;
}

/** Removes the first screen the last start kept, so that the next start reads everything first. */
async function forgetFirstScreen(page: Page): Promise<void> {
  await page.evaluate(async () => {
    const db = await new Promise<IDBDatabase>((resolve, reject) => {
      const r = indexedDB.open("tamblor", 1);
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
    const tx = db.transaction("kv", "readwrite");
    tx.objectStore("kv").delete("firstScreen");
    await new Promise<void>((resolve, reject) => {
      tx.oncomplete = () => resolve();
      tx.onerror = () => reject(tx.error);
    });
    db.close();
  });
}

/** The median of each milestone over the runs, in start order. */
function milestoneLine(runs: readonly Record<string, number>[]): string {
  return MILESTONES.filter((m) => runs.some((r) => m in r))
    .map((m) => `${m.slice(3)} ${fmt(median(runs.map((r) => r[m] ?? NaN)))}`)
    .join(", ");
}

/** Milliseconds to read every note and folder straight from the database, as start-up must. */
async function bareRead(page: Page): Promise<number> {
  return page.evaluate(async () => {
    const t0 = performance.now();
    const db = await new Promise<IDBDatabase>((resolve, reject) => {
      const r = indexedDB.open("tamblor", 1);
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
    const tx = db.transaction(["notes", "folders"], "readonly");
    const all = (name: string) =>
      new Promise<unknown[]>((resolve, reject) => {
        const q = tx.objectStore(name).getAll();
        q.onsuccess = () => resolve(q.result);
        q.onerror = () => reject(q.error);
      });
    await Promise.all([all("notes"), all("folders")]);
    const t1 = performance.now();
    db.close();
    return t1 - t0;
  });
}

/** Each keystroke in the filter box to the painted, updated list. */
async function filterKeystrokes(page: Page): Promise<number[]> {
  const box = page.getByRole("searchbox", { name: "筛选当前列表" });
  await box.click();
  await instrumentKeystrokePaint(page);
  const words = ["plan", "的", "review"];
  for (let i = 0; i < FILTER_KEYS; i++) {
    const word = words[i % words.length];
    await box.fill("");
    await page.waitForTimeout(30);
    await page.keyboard.type(word.slice(0, 1 + (i % word.length)), { delay: 40 });
    await page.waitForTimeout(60);
  }
  return keystrokePaintTimes(page);
}

/** Script, style and layout time per scroll step of the list, and the frame-to-frame gaps. */
async function scrollFrames(page: Page): Promise<{ work: number[]; gaps: number[] }> {
  await page.getByRole("searchbox", { name: "筛选当前列表" }).fill("");
  await page.waitForTimeout(200);
  return page.evaluate(
    async ({ steps, px }) => {
      const el = document.querySelector<HTMLElement>(".list-scroll");
      if (!el) throw new Error("no list");
      const work: number[] = [];
      const gaps: number[] = [];
      let last = 0;
      for (let i = 0; i < steps; i++) {
        await new Promise<void>((resolve) =>
          requestAnimationFrame((t) => {
            if (last) gaps.push(t - last);
            last = t;
            const t0 = performance.now();
            el.scrollTop += px;
            el.dispatchEvent(new Event("scroll"));
            // The list renders in a microtask; wait for it, then force style and layout.
            queueMicrotask(() =>
              queueMicrotask(() => {
                void el.querySelector(".list-row:last-child")?.getBoundingClientRect();
                work.push(performance.now() - t0);
                resolve();
              }),
            );
          }),
        );
      }
      return { work, gaps };
    },
    { steps: SCROLL_STEPS, px: SCROLL_STEP_PX },
  );
}

async function main(): Promise<void> {
  const { context, close } = await openWebBench(PORT, "ws", [PAINT_PROBE]);
  try {
    const page = await context.newPage();
    await page.goto(`http://127.0.0.1:${PORT}/#/all`);
    await page.locator(".app").waitFor();
    const count = await seedNotebook(page);

    // Each run lets the page settle long enough to keep its first screen for the next start.
    const painted: number[] = [];
    const cold: number[] = [];
    const reads: number[] = [];
    for (let i = 0; i < RUNS; i++) {
      await forgetFirstScreen(page);
      cold.push(await startToPaintedList(page));
      await page.waitForTimeout(SETTLE_MS);
      painted.push(await startToPaintedList(page));
      await page.waitForTimeout(SETTLE_MS);
      reads.push(await bareRead(page));
    }
    const coldRuns = milestones.filter((_, i) => i % 2 === 0);
    const warmRuns = milestones.filter((_, i) => i % 2 === 1);
    const keys = await filterKeystrokes(page);
    const scroll = await scrollFrames(page);

    console.log(`notes ${count}`);
    console.log(`start to painted list ms median ${fmt(median(painted))} max ${fmt(Math.max(...painted))}`);
    console.log(`  milestones ms median: ${milestoneLine(warmRuns)}`);
    console.log(`without a kept first screen ms median ${fmt(median(cold))} max ${fmt(Math.max(...cold))}`);
    console.log(`  milestones ms median: ${milestoneLine(coldRuns)}`);
    console.log(`bare database read ms median ${fmt(median(reads))}`);
    console.log(
      `ratio painted / read ${(median(painted) / median(reads)).toFixed(2)}, without a kept first screen ${(median(cold) / median(reads)).toFixed(2)}`,
    );
    console.log(
      `filter keystroke to painted list ms p50 ${fmt(median(keys))} p95 ${fmt(percentile(keys, 95))} max ${fmt(Math.max(...keys))}`,
    );
    console.log(
      `scroll work per frame ms p50 ${fmt(median(scroll.work))} p95 ${fmt(percentile(scroll.work, 95))} max ${fmt(Math.max(...scroll.work))}`,
    );
    console.log(
      `scroll frame gap ms p50 ${fmt(median(scroll.gaps))} p95 ${fmt(percentile(scroll.gaps, 95))} max ${fmt(Math.max(...scroll.gaps))}`,
    );
  } finally {
    await close();
  }
}

await main();
