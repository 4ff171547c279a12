// Editor benchmark in real Chromium. Typing: the main thread's work per key and keystroke-to-paint
// latency, for the note editor beside a bare CodeMirror editor (Markdown language and line wrapping
// only), the same with stock highlighting and drawn selection (what the note editor must draw over
// the bare one) and a textarea, in a 2 KB note (plain typing, and typing over a selected character), a
// 1 MB note and a note of 100,000 short lines; medians over three rounds of one run. Then the cost
// of one autosave of a 300,000-character note.
//   npx tsx bench/editor.bench.ts
import type { CDPSession, Page } from "@playwright/test";
import { percentile, withBenchPage, withHarnessPages } from "./browser";
import { instrumentKeystrokePaint, keystrokePaintTimes } from "./keystroke-paint";

const KEYSTROKES = Number(process.env.TB_BENCH_KEYS ?? 200);
const ROUNDS = 3;
const SAVES = 20;
const PORT = Number(process.env.TB_BENCH_PORT ?? 8795);
const KINDS = ["ours", "bare", "stock", "textarea"] as const;
type Kind = (typeof KINDS)[number];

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

interface TypingCase {
  name: string;
  text: string;
  /** Select one character before each key, so the key types over it (notes past the length limit must). */
  overSelection: boolean;
}

const CASES: TypingCase[] = [
  { name: "2 KB, plain typing", text: markdownNote(2_000), overSelection: false },
  { name: "2 KB, over a selection", text: markdownNote(2_000), overSelection: true },
  { name: "1 MB, over a selection", text: markdownNote(1_000_000), overSelection: true },
  {
    name: "100,000 lines, over a selection",
    text: Array.from({ length: 100_000 }, (_, i) => (i % 10 === 0 ? `- ${i}` : "ab")).join("\n"),
    overSelection: true,
  },
];

interface Typing {
  /** Main-thread task time per key, ms. */
  work: number;
  /** Of it, style recalculation and layout per key, ms. */
  style: number;
  layout: number;
  p50: number;
}

async function mainThread(cdp: CDPSession): Promise<Record<string, number>> {
  const { metrics } = await cdp.send("Performance.getMetrics");
  return Object.fromEntries(metrics.map((m) => [m.name, m.value * 1000]));
}

async function typing(page: Page, cdp: CDPSession, kind: Kind, c: TypingCase): Promise<Typing> {
  const mid = Math.floor(c.text.length / 2);
  await page.evaluate(({ kind, text, mid }) => (window as any).__editor.mount(kind, text, mid), {
    kind,
    text: c.text,
    mid,
  });
  await page.waitForTimeout(200);
  await instrumentKeystrokePaint(page);
  const before = await mainThread(cdp);
  for (let i = 0; i < KEYSTROKES; i++) {
    if (c.overSelection) await page.evaluate((pos) => (window as any).__editor.select(pos, pos + 1), mid + i);
    else await page.evaluate(() => (window as any).__editor.noop());
    await page.keyboard.press(String.fromCharCode(97 + (i % 26)));
    await page.waitForTimeout(16);
  }
  await page.waitForTimeout(100);
  const after = await mainThread(cdp);
  const per = (name: string) => (after[name] - before[name]) / KEYSTROKES;
  const lat = await keystrokePaintTimes(page);
  return {
    work: per("TaskDuration"),
    style: per("RecalcStyleDuration"),
    layout: per("LayoutDuration"),
    p50: percentile(lat, 50),
  };
}

async function typingComparison(): Promise<void> {
  await withBenchPage("editor", [], async (page) => {
    await page.setViewportSize({ width: 1200, height: 900 });
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Performance.enable");
    const runs = new Map<string, Typing[]>();
    for (let round = 0; round < ROUNDS; round++)
      for (const c of CASES)
        for (const kind of KINDS) {
          const key = `${c.name}|${kind}`;
          runs.set(key, [...(runs.get(key) ?? []), await typing(page, cdp, kind, c)]);
        }
    const med = (values: number[]) => percentile(values, 50);
    console.log(
      `typing, medians of ${ROUNDS} rounds of ${KEYSTROKES} keys: main-thread work per key ms (style, layout) · keystroke-to-paint p50 ms`,
    );
    for (const c of CASES) {
      const of = (kind: Kind) => runs.get(`${c.name}|${kind}`)!;
      const cells = KINDS.map((kind) => {
        const r = of(kind);
        const f = (pick: (t: Typing) => number) => med(r.map(pick)).toFixed(2);
        return `${kind} ${f((t) => t.work)} (${f((t) => t.style)}, ${f((t) => t.layout)}) · ${f((t) => t.p50)}`;
      });
      const ratio = (to: Kind) => (med(of("ours").map((t) => t.work)) / med(of(to).map((t) => t.work))).toFixed(2);
      console.log(`  ${c.name}: ${cells.join(" | ")} | ours/bare ${ratio("bare")}× · ours/stock ${ratio("stock")}×`);
    }
  });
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
  await typingComparison();
  await withHarnessPages(PORT, async (browser) => {
    const save = await autosaveCost(await browser.newPage(), markdownNote(300_000));
    console.log(`autosave_300k_p50_ms ${save.p50.toFixed(2)}`);
    console.log(`autosave_300k_p99_ms ${save.p99.toFixed(2)}`);
  });
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
