// Whole export and re-import of the generated notebook (10,000 notes) with 500 images in Chromium's
// real IndexedDB, beside a bare writeZip of the same members in the same page: time and the peak
// growth of the JS heap (precise memory figures, a collection before each step). Blob and
// array-buffer bytes live outside the JS heap, so a heap that stays small while the archive is
// hundreds of megabytes shows the bytes are not held in JS values. Prints; asserts nothing.
//   npx tsx bench/transfer.bench.ts
import { withBenchPage } from "./browser";

const RUNS = 3;
const MB = 1024 * 1024;

interface Measured {
  ms: number;
  heapGrowth: number;
  heapBase: number;
  detail: string;
}

function line(name: string, runs: Measured[]): void {
  const ms = runs.map((r) => r.ms).sort((a, b) => a - b);
  const heap = Math.max(...runs.map((r) => r.heapGrowth));
  console.log(
    `${name.padEnd(22)} median ${ms[Math.floor(ms.length / 2)].toFixed(0).padStart(6)} ms (min ${ms[0].toFixed(0)})   peak JS heap +${(heap / MB).toFixed(1).padStart(6)} MB over ${(runs[0].heapBase / MB).toFixed(0)} MB   ${runs[0].detail}`,
  );
}

async function main(): Promise<void> {
  await withBenchPage("transfer", ["--enable-precise-memory-info", "--js-flags=--expose-gc"], async (page) => {
    page.setDefaultTimeout(0);
    console.log(`notebook: ${await page.evaluate(() => window.__transferBench.seed())}`);
    const exports: Measured[] = [];
    const bare: Measured[] = [];
    const imports: Measured[] = [];
    for (let i = 0; i < RUNS; i++) {
      exports.push(await page.evaluate(() => window.__transferBench.exportAll()));
      bare.push(await page.evaluate(() => window.__transferBench.bareWriteZip()));
      imports.push(await page.evaluate(() => window.__transferBench.importAll()));
    }
    line("exportAll", exports);
    line("bare writeZip", bare);
    line("importFiles", imports);
    // Slower, so once and not timed: what each step holds on to at its worst.
    line("exportAll, held*", [await page.evaluate(() => window.__transferBench.exportAll(true))]);
    line("importFiles, held*", [await page.evaluate(() => window.__transferBench.importAll(true))]);
    const median = (rs: Measured[]) => rs.map((r) => r.ms).sort((a, b) => a - b)[Math.floor(rs.length / 2)];
    console.log(
      `ratio export / bare writeZip: ${(median(exports) / median(bare)).toFixed(1)}×   (* held: a collection before every sample; its time includes them)`,
    );
  });
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
