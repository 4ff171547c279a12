// What the browser benchmarks share: Debian's Chromium, percentiles, and the pages built into a
// temporary folder and served on loopback for the length of one run.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium, type Browser } from "@playwright/test";

export function chromiumPath(): string {
  return (
    process.env.TB_CHROMIUM ??
    execFileSync("sh", ["-c", "command -v chromium || command -v chromium-browser"]).toString().trim()
  );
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
  const browser = await chromium.launch({
    executablePath: chromiumPath(),
    args: ["--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  try {
    await new Promise((r) => setTimeout(r, 300));
    await use(browser);
  } finally {
    await browser.close();
    server.kill();
    rmSync(dist, { recursive: true, force: true });
  }
}
