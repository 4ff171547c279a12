// What the browser benchmarks share: the web edition built and served on loopback to Debian's
// Chromium, percentiles, and seeding the generated notebook into the page's database.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium, type BrowserContext, type Page } from "@playwright/test";
import { generateNotebook } from "./fixtures/notebook";

const SEED_CHUNK = 500;

export function chromiumPath(): string {
  return process.env.TB_CHROMIUM ?? execFileSync("sh", ["-c", "command -v chromium || command -v chromium-browser"]).toString().trim();
}

export function percentile(values: number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

export const median = (values: number[]) => percentile(values, 50);
export const fmt = (n: number) => n.toFixed(1);

/** Puts the generated notebook into the page's database (created by the first start). */
export async function seedNotebook(page: Page): Promise<number> {
  const { notes, folders } = generateNotebook();
  for (let i = 0; i < notes.length; i += SEED_CHUNK) {
    await page.evaluate(
      async ({ notes, folders }) => {
        const db = await new Promise<IDBDatabase>((resolve, reject) => {
          const r = indexedDB.open("tamblor", 1);
          r.onsuccess = () => resolve(r.result);
          r.onerror = () => reject(r.error);
        });
        const tx = db.transaction(["notes", "folders"], "readwrite");
        for (const f of folders) tx.objectStore("folders").put(f);
        for (const n of notes) tx.objectStore("notes").put(n);
        await new Promise<void>((resolve, reject) => {
          tx.oncomplete = () => resolve();
          tx.onerror = () => reject(tx.error);
        });
        db.close();
      },
      { notes: notes.slice(i, i + SEED_CHUNK), folders: i === 0 ? folders : [] },
    );
  }
  return notes.length;
}

/**
 * Builds the web edition into a temporary directory, serves it on `port` and hands `run` a fresh
 * browser context; everything is stopped and removed afterwards.
 */
export async function withServedBuild(port: number, run: (context: BrowserContext) => Promise<void>): Promise<void> {
  const dist = mkdtempSync(join(tmpdir(), "tb-bench-web-"));
  const env = { ...process.env, TB_DIST: dist };
  // Build output is not a number: keep it out unless the build fails (execFileSync then throws with it).
  execFileSync("npm", ["run", "--silent", "build"], { env, stdio: ["ignore", "pipe", "pipe"] });
  const server = spawn(process.execPath, ["tests/e2e/static-server.mjs", String(port)], { env, stdio: "ignore" });
  const browser = await chromium.launch({
    executablePath: chromiumPath(),
    args: ["--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  try {
    await new Promise((r) => setTimeout(r, 500));
    const context = await browser.newContext({ viewport: { width: 1280, height: 860 }, serviceWorkers: "block" });
    // tsx keeps function names with a helper the page does not have; give it a stand-in.
    await context.addInitScript("globalThis.__name = (f) => f;");
    await run(context);
  } finally {
    await browser.close();
    server.kill();
    rmSync(dist, { recursive: true, force: true });
  }
}
