// Start-up read of the note store in Chromium's real IndexedDB: `Repo.loadAll` against a bare
// getAll of the same stores, alternated in one run, over the generated notebook (10,000 notes in
// 300 folders). Prints numbers; asserts nothing. Run: npx tsx bench/store.bench.ts
import { withBenchPage } from "./browser";

const RUNS = 9;

function median(xs: number[]): number {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

async function main(): Promise<void> {
  await withBenchPage("store", [], async (page) => {
    const size = await page.evaluate(() => window.__bench.seed());
    console.log(
      `notebook: ${size.notes} notes, ${size.folders} folders, ${(size.codeUnits / 1e6).toFixed(1)} M code units`,
    );
    // One untimed read of each warms the caches alike.
    await page.evaluate(() => window.__bench.bare());
    await page.evaluate(() => window.__bench.loadAll());
    const bare: number[] = [];
    const loadAll: number[] = [];
    for (let i = 0; i < RUNS; i++) {
      bare.push(await page.evaluate(() => window.__bench.bare()));
      loadAll.push(await page.evaluate(() => window.__bench.loadAll()));
    }
    const b = median(bare);
    const l = median(loadAll);
    console.log(
      `bare getAll (notes, folders, profile)   median ${b.toFixed(1).padStart(8)} ms  (${RUNS} runs, min ${Math.min(...bare).toFixed(1)})`,
    );
    console.log(
      `Repo.loadAll                             median ${l.toFixed(1).padStart(8)} ms  (${RUNS} runs, min ${Math.min(...loadAll).toFixed(1)})`,
    );
    console.log(`ratio loadAll / bare                     ${(l / b).toFixed(2)}×  (target ≤ 1.5×)`);
  });
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
