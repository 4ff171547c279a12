// Start-up read of the note store in Chromium's real IndexedDB: `Repo.loadAll` against a bare
// getAll of the same stores, alternated in one run, over the generated notebook (10,000 notes in
// 300 folders). Prints numbers; asserts nothing. Run: npx tsx bench/store.bench.ts
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import { readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "@playwright/test";
import { build } from "vite";

const RUNS = 9;
const here = dirname(fileURLToPath(import.meta.url));
const CHROMIUM = process.env.TB_CHROMIUM ?? "/usr/bin/chromium";
const TYPES: Record<string, string> = { ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8" };

function serve(root: string): Promise<{ server: Server; url: string }> {
  const server = createServer((req, res) => void answer(root, req, res));
  return new Promise((ok) =>
    server.listen(0, "127.0.0.1", () => {
      const addr = server.address();
      ok({ server, url: `http://127.0.0.1:${typeof addr === "object" && addr ? addr.port : 0}/` });
    }),
  );
}

// A malformed path answers 404 like a missing file instead of rejecting out of the request handler.
async function answer(root: string, req: IncomingMessage, res: ServerResponse): Promise<void> {
  try {
    const path = new URL(req.url ?? "/", "http://x").pathname;
    const file = normalize(join(root, path === "/" ? "page.html" : decodeURIComponent(path)));
    if (!file.startsWith(root + sep)) return void res.writeHead(404).end();
    const body = await readFile(file);
    res.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" }).end(body);
  } catch {
    res.writeHead(404).end();
  }
}

function median(xs: number[]): number {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

async function main(): Promise<void> {
  const out = resolve(tmpdir(), `tb-store-bench-${process.pid}`);
  await build({
    configFile: false,
    logLevel: "warn",
    root: resolve(here, "store"),
    base: "./",
    build: {
      outDir: out,
      emptyOutDir: true,
      target: "es2022",
      rollupOptions: { input: resolve(here, "store/page.html") },
    },
  });
  const { server, url } = await serve(out);
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ["--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  try {
    const page = await browser.newPage();
    await page.goto(url);
    await page.waitForFunction(() => document.body.dataset.ready === "1");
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
