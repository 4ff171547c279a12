// Keystroke-to-paint measuring for browser benchmarks: from each keydown (capture phase) to the
// frame after the next paint. Results collect in window.__lat, in milliseconds.
import type { Page } from "@playwright/test";

/** Installs the hooks on the page; call once per page before typing. */
export async function instrumentKeystrokePaint(page: Page): Promise<void> {
  await page.evaluate(() => {
    const w = window as unknown as { __lat: number[] };
    w.__lat = [];
    const channel = new MessageChannel();
    let pending: number[] = [];
    channel.port1.onmessage = () => {
      const end = performance.now();
      for (const start of pending) w.__lat.push(end - start);
      pending = [];
    };
    document.addEventListener(
      "keydown",
      () => {
        pending.push(performance.now());
        // rAF runs before the paint; the message after it lands once the frame is out.
        requestAnimationFrame(() => channel.port2.postMessage(0));
      },
      true,
    );
  });
}

/** The latencies measured so far. */
export function keystrokePaintTimes(page: Page): Promise<number[]> {
  return page.evaluate(() => (window as unknown as { __lat: number[] }).__lat);
}
