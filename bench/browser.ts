// What the browser benchmarks share: Debian's Chromium, percentiles, and the pages built into a
// temporary folder and served on loopback for the length of one run.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { readFile } from "node:fs/promises";
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type Page } from "@playwright/test";
import { build } from "vite";

export function chromiumPath(): string {
  return (
    process.env.TB_CHROMIUM ??
    execFileSync("sh", ["-c", "command -v chromium || command -v chromium-browser"]).toString().trim()
  );
}

const CHROMIUM_ARGS = [
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

function launchChromium(extraArgs: readonly string[] = []): Promise<Browser> {
  return chromium.launch({ executablePath: chromiumPath(), args: [...CHROMIUM_ARGS, ...extraArgs] });
}

export function percentile(values: number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

/** Builds the harness pages, serves them on `port` and runs `use` with a fresh browser; cleans up after. */
export async function withHarnessPages(port: number, use: (browser: Browser) => Promise<void>): Promise<void> {
  const dist = mkdtempSync(join(tmpdir(), "tb-bench-pages-"));
  const env = { ...process.env, TB_DIST: dist };
  execFileSync("npm", ["run", "--silent", "build:harness"], { env, stdio: ["ignore", "ignore", "inherit"] });
  const server = spawn(process.execPath, ["tests/e2e/static-server.mjs", String(port)], { env, stdio: "ignore" });
  const browser = await launchChromium();
  try {
    await new Promise((r) => setTimeout(r, 300));
    await use(browser);
  } finally {
    await browser.close();
    server.kill();
    rmSync(dist, { recursive: true, force: true });
  }
}

const PAGE_TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
};

/** Serves the files below `root` on a loopback port the system picks; "/" is page.html. */
function servePage(root: string): Promise<{ server: Server; url: string }> {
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
    res.writeHead(200, { "Content-Type": PAGE_TYPES[extname(file)] ?? "application/octet-stream" }).end(body);
  } catch {
    res.writeHead(404).end();
  }
}

/**
 * Builds the benchmark page in bench/`folder` (its page.html), serves it, opens it in a fresh
 * Chromium started with `extraArgs` and runs `use` once `document.body.dataset.ready` is "1".
 */
export async function withBenchPage(
  folder: string,
  extraArgs: readonly string[],
  use: (page: Page) => Promise<void>,
): Promise<void> {
  const here = dirname(fileURLToPath(import.meta.url));
  const out = mkdtempSync(join(tmpdir(), `tb-${folder}-bench-`));
  await build({
    configFile: false,
    logLevel: "warn",
    root: resolve(here, folder),
    base: "./",
    build: {
      outDir: out,
      emptyOutDir: true,
      target: "es2022",
      rollupOptions: { input: resolve(here, folder, "page.html") },
    },
  });
  const { server, url } = await servePage(out);
  const browser = await launchChromium(extraArgs);
  try {
    const page = await browser.newPage();
    await page.goto(url);
    await page.waitForFunction(() => document.body.dataset.ready === "1");
    await use(page);
  } finally {
    await browser.close();
    server.close();
    rmSync(out, { recursive: true, force: true });
  }
}
