// What the browser benchmarks share: Debian's Chromium, percentiles, and seeding the generated
// notebook into the page's database.
import { execFileSync } from "node:child_process";
import type { Page } from "@playwright/test";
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
