// Editor benchmark in real Chromium: keystroke-to-paint latency (p50, p99) in a 1 MB note and in
// a note of 100,000 short lines (and, for comparison, in a note at the 300,000 limit), and the cost of one autosave of a 300,000-character note.
// Builds the harness pages into a temporary directory, serves them on loopback, prints numbers.
//   npx tsx bench/editor.bench.ts
import type { Page } from "@playwright/test";
import { percentile, withHarnessPages } from "./browser";
import { instrumentKeystrokePaint, keystrokePaintTimes } from "./keystroke-paint";

const KEYSTROKES = Number(process.env.TB_BENCH_KEYS ?? 300);
const SAVES = 20;
const PORT = Number(process.env.TB_BENCH_PORT ?? 8795);

/** A long note with the usual mix of Markdown, about `size` code units. */
function markdownNote(size: number): string {
  const block = [
    "## 第一节 标题",
    "",
    "这是一段普通的正文，里面有 **粗体**、*斜体*、`代码` 和一个 #标签，还有一个 [链接](tb://note/abcdef12-3456)。",
    "- [ ] 一个待办事项",
    "- [x] 一个完成的事项",
    "> 引用的一句话",
    "",
  ].join("\n");
  return block.repeat(Math.ceil(size / (block.length + 1))).slice(0, size);
}

async function typingLatency(page: Page, text: string): Promise<{ p50: number; p99: number }> {
  await page.evaluate((t) => (window as any).__reset(t), text);
  await page.locator(".cm-content").click();
  const mid = Math.floor(text.length / 2);
  await page.evaluate((pos) => {
    const view = (window as any).__ed;
    view.dispatch({ selection: { anchor: pos }, scrollIntoView: true });
    view.focus();
  }, mid);
  await instrumentKeystrokePaint(page);
  for (let i = 0; i < KEYSTROKES; i++) {
    // The notes are over the length limit, so every key types over one selected character.
    await page.evaluate((pos) => (window as any).__ed.dispatch({ selection: { anchor: pos, head: pos + 1 } }), mid + i);
    await page.keyboard.press(String.fromCharCode(97 + (i % 26)));
    await page.waitForTimeout(16);
  }
  await page.waitForTimeout(100);
  const lat = await keystrokePaintTimes(page);
  return { p50: percentile(lat, 50), p99: percentile(lat, 99) };
}

async function autosaveCost(page: Page, base: string): Promise<{ p50: number; p99: number }> {
  await page.goto(`http://127.0.0.1:${PORT}/__harness/editor-pane.html`);
  await page.waitForSelector("body[data-ready]");
  const id = await page.evaluate(
    (content) => (window as any).__tb.repo.createNote({ content }).then((n: { id: string }) => n.id),
    base,
  );
  await page.goto(`http://127.0.0.1:${PORT}/__harness/editor-pane.html?note=${id}`);
  await page.waitForSelector(".cm-content");
  await page.locator(".cm-content").click();
  const times: number[] = [];
  for (let i = 0; i < SAVES; i++) {
    await page.keyboard.press("Backspace");
    times.push(
      await page.evaluate(async () => {
        const start = performance.now();
        await (window as any).__tb.registry.flush();
        return performance.now() - start;
      }),
    );
  }
  return { p50: percentile(times, 50), p99: percentile(times, 99) };
}

async function main(): Promise<void> {
  await withHarnessPages(PORT, async (browser) => {
    const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
    await page.goto(`http://127.0.0.1:${PORT}/__harness/editor.html`);
    await page.waitForSelector(".cm-content");
    if (process.env.TB_BENCH_SMALL) {
      const small = await typingLatency(page, markdownNote(2_000));
      console.log(`keystroke_paint_small_p50_ms ${small.p50.toFixed(2)}`);
      console.log(`keystroke_paint_small_p99_ms ${small.p99.toFixed(2)}`);
    }
    const big = await typingLatency(page, markdownNote(1_000_000));
    console.log(`keystroke_paint_1mb_p50_ms ${big.p50.toFixed(2)}`);
    console.log(`keystroke_paint_1mb_p99_ms ${big.p99.toFixed(2)}`);
    const limit = await typingLatency(page, markdownNote(300_000));
    console.log(`keystroke_paint_300k_p50_ms ${limit.p50.toFixed(2)}`);
    console.log(`keystroke_paint_300k_p99_ms ${limit.p99.toFixed(2)}`);
    const lines = Array.from({ length: 100_000 }, (_, i) => (i % 10 === 0 ? `- ${i}` : "ab")).join("\n");
    const many = await typingLatency(page, lines);
    console.log(`keystroke_paint_100k_lines_p50_ms ${many.p50.toFixed(2)}`);
    console.log(`keystroke_paint_100k_lines_p99_ms ${many.p99.toFixed(2)}`);
    const save = await autosaveCost(await browser.newPage(), markdownNote(300_000));
    console.log(`autosave_300k_p50_ms ${save.p50.toFixed(2)}`);
    console.log(`autosave_300k_p99_ms ${save.p99.toFixed(2)}`);
  });
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
