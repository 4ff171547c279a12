// Tag rename and removal in real Chromium over the generated notebook of 10,000 notes, 300 of
// which carry the tag: from the dialog's confirming click to the toast that reports the count,
// and the longest stretch the main thread was busy meanwhile.
//   npx tsx bench/tag-rewrite.bench.ts
import type { Page } from "@playwright/test";
import { countChars, extractTags } from "../core/text/index";
import { generateNotebook } from "./fixtures/notebook";
import { seedPage } from "./fixtures/seed-page";
import { openWebBench } from "./fixtures/web-bench";

const PORT = Number(process.env.TB_BENCH_PORT ?? 8797);
const TAGGED = 300;
const RUNS = Number(process.env.TB_BENCH_RUNS ?? 3);
const TOAST_WAIT_MS = 120_000;

const LONG_TASKS = `(() => {
  globalThis.__tbLongest = 0;
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) globalThis.__tbLongest = Math.max(globalThis.__tbLongest, e.duration);
  }).observe({ type: "longtask", buffered: false });
})();`;

async function seedNotebook(page: Page): Promise<void> {
  const { notes, folders } = generateNotebook();
  const step = Math.floor(notes.length / TAGGED);
  const tagged = notes.map((n, i) => {
    if (i % step !== 0 || i / step >= TAGGED) return n;
    const content = `${n.content}\n#批量0`;
    // Live, so that the purge of long-trashed notes at start does not change the count between runs.
    return { ...n, deletedAt: null, content, tags: extractTags(content), chars: countChars(content) };
  });
  await seedPage(page, tagged, folders);
}

/** Runs the tag menu's `item` on `tag` and returns ms from confirming to the toast with `toast`. */
async function timeTagAction(page: Page, tag: string, item: string, fill: string | null, toast: string) {
  await page
    .locator(".sidebar")
    .getByRole("button", { name: `标签 ${tag} 的更多操作` })
    .click();
  await page.getByRole("menuitem", { name: item }).click();
  const dialog = page.getByRole("dialog");
  if (fill !== null) await dialog.getByLabel("新的标签名").fill(fill);
  await page.evaluate(() => ((globalThis as { __tbLongest?: number }).__tbLongest = 0));
  const t0 = Date.now();
  await dialog.getByRole("button", { name: fill !== null ? "重命名" : "移除" }).click();
  const status = page.getByRole("status").filter({ hasText: toast });
  await status.waitFor({ timeout: TOAST_WAIT_MS });
  const ms = Date.now() - t0;
  const longest = await page.evaluate(() => (globalThis as { __tbLongest?: number }).__tbLongest ?? 0);
  const said = await status.innerText();
  await status.waitFor({ state: "hidden", timeout: TOAST_WAIT_MS });
  return { ms, longest, said };
}

async function main(): Promise<void> {
  const { context, close } = await openWebBench(PORT, "tags", [LONG_TASKS]);
  try {
    const page = await context.newPage();
    await page.goto(`http://127.0.0.1:${PORT}/#/all`);
    await page.locator(".app").waitFor();
    await seedNotebook(page);
    await page.reload();
    // The seeded tag is not among the most used: the sidebar lists it once all are shown.
    await page.locator(".tags-more").click();
    await page.locator(".sidebar").getByRole("button", { name: "标签 批量0 的更多操作" }).waitFor();
    for (let run = 0; run < RUNS; run++) {
      const from = `批量${run}`;
      const to = `批量${run + 1}`;
      const r = await timeTagAction(page, from, "重命名标签", to, `改名为 #${to}`);
      console.log(`rename (${r.said}) ms ${r.ms} longest task ms ${r.longest.toFixed(0)}`);
    }
    const r = await timeTagAction(page, `批量${RUNS}`, "从所有笔记里移除这个标签", null, `里移除 #批量${RUNS}`);
    console.log(`removal (${r.said}) ms ${r.ms} longest task ms ${r.longest.toFixed(0)}`);
  } finally {
    await close();
  }
}

await main();
