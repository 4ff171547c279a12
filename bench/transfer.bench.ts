// Whole export and re-import of the generated notebook (10,000 notes) with 500 images in Chromium's
// real IndexedDB, beside a bare writeZip of the same members in the same page: time and the peak
// growth of the JS heap (precise memory figures, a collection before each step). Blob and
// array-buffer bytes live outside the JS heap, so a heap that stays small while the archive is
// hundreds of megabytes shows the bytes are not held in JS values. Prints; asserts nothing.
//   npx tsx bench/transfer.bench.ts
import { createServer, type Server } from "node:http";
import { readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "@playwright/test";
import { build } from "vite";
import { chromiumPath } from "./browser";

const RUNS = 3;
const MB = 1024 * 1024;
const here = dirname(fileURLToPath(import.meta.url));
const TYPES: Record<string, string> = { ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8" };

function serve(root: string): Promise<{ server: Server; url: string }> {
  const server = createServer(async (req, res) => {
    const path = new URL(req.url ?? "/", "http://x").pathname;
    const file = normalize(join(root, path === "/" ? "page.html" : decodeURIComponent(path)));
    if (!file.startsWith(root + sep)) return void res.writeHead(404).end();
    let body: Buffer;
    try {
      body = await readFile(file);
    } catch {
      return void res.writeHead(404).end();
    }
    res.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" }).end(body);
  });
  return new Promise((ok) =>
    server.listen(0, "127.0.0.1", () => {
      const addr = server.address();
      ok({ server, url: `http://127.0.0.1:${typeof addr === "object" && addr ? addr.port : 0}/` });
    }),
  );
}

interface Measured {
  ms: number;
  heapGrowth: number;
  heapBase: number;
  detail: string;
}

function line(name: string, runs: Measured[]): void {
  const ms = runs.map((r) => r.ms).sort((a, b) => a - b);
  const heap = Math.max(...runs.map((r) => r.heapGrowth));
  console.log(`${name.padEnd(22)} median ${ms[Math.floor(ms.length / 2)].toFixed(0).padStart(6)} ms (min ${ms[0].toFixed(0)})   peak JS heap +${(heap / MB).toFixed(1).padStart(6)} MB over ${(runs[0].heapBase / MB).toFixed(0)} MB   ${runs[0].detail}`);
}

async function main(): Promise<void> {
  const out = resolve(tmpdir(), `tb-transfer-bench-${process.pid}`);
  await build({
    configFile: false,
    logLevel: "warn",
    root: resolve(here, "transfer"),
    base: "./",
    build: { outDir: out, emptyOutDir: true, target: "es2022", rollupOptions: { input: resolve(here, "transfer/page.html") } },
  });
  const { server, url } = await serve(out);
  const browser = await chromium.launch({
    executablePath: chromiumPath(),
    args: ["--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--enable-precise-memory-info", "--js-flags=--expose-gc"],
  });
  try {
    const page = await browser.newPage();
    page.setDefaultTimeout(0);
    await page.goto(url);
    await page.waitForFunction(() => document.body.dataset.ready === "1");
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
    const median = (rs: Measured[]) => rs.map((r) => r.ms).sort((a, b) => a - b)[Math.floor(rs.length / 2)];
    console.log(`ratio export / bare writeZip: ${(median(exports) / median(bare)).toFixed(1)}×`);
  } finally {
    await browser.close();
    server.close();
    await rm(out, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
