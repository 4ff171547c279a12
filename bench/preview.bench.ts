// Preview benchmark in real Chromium: `renderNoteHtml` (render, sanitise, adapt, serialise) of a
// 100 KB and a 1 MB note with every construct the preview draws, median and worst of a few runs.
//   npx tsx bench/preview.bench.ts
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "@playwright/test";

const RUNS = Number(process.env.TB_BENCH_RUNS ?? 7);
const PORT = Number(process.env.TB_BENCH_PORT ?? 8796);
const SIZES = [
  ["100kb", 100_000],
  ["1mb", 1_000_000],
] as const;

function chromiumPath(): string {
  return (
    process.env.TB_CHROMIUM ??
    execFileSync("sh", ["-c", "command -v chromium || command -v chromium-browser"]).toString().trim()
  );
}

/** About `size` code units of headings, prose, tags, links, tasks, a table, a quote and code. */
function readingNote(size: number): string {
  const block = [
    "## 第三章 旅途",
    "",
    "火车穿过田野，窗外的稻子已经黄了。我们在 #旅行 笔记里记下每一站，见 [行程](tb://note/abcdef12-3456) 和 https://example.com/map。",
    "第二行紧跟着。",
    "",
    "- [ ] 订酒店",
    "- [x] 买车票 #待办",
    "",
    "| 城市 | 天数 |",
    "| --- | --: |",
    "| 杭州 | 2 |",
    "",
    "> 引用一句 **重要** 的话，~~划掉~~ 的字和 `code`。",
    "",
    "```",
    "const x = 1; // #notag",
    "```",
    "",
  ].join("\n");
  return block.repeat(Math.ceil(size / block.length)).slice(0, size);
}

/** Waits until the static server answers; one that stopped (a port taken) fails here. */
async function serverUp(server: ReturnType<typeof spawn>): Promise<void> {
  while (server.exitCode === null) {
    const up = await fetch(`http://127.0.0.1:${PORT}/healthz`).then(
      (r) => r.ok,
      () => false,
    );
    if (up) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`the static server stopped; is port ${PORT} taken?`);
}

async function main(): Promise<void> {
  const dist = mkdtempSync(join(tmpdir(), "tb-bench-preview-"));
  const env = { ...process.env, TB_DIST: dist };
  execFileSync("npm", ["run", "--silent", "build:harness"], { env, stdio: ["ignore", "ignore", "inherit"] });
  const server = spawn(process.execPath, ["tests/e2e/static-server.mjs", String(PORT)], { env, stdio: "ignore" });
  const browser = await chromium.launch({
    executablePath: chromiumPath(),
    args: ["--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  try {
    await serverUp(server);
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${PORT}/__harness/render.html`);
    await page.waitForSelector("body[data-ready]", { state: "attached" });
    for (const [name, size] of SIZES) {
      const times = await page.evaluate(
        ({ text, runs }) => {
          const out: number[] = [];
          for (let i = 0; i < runs; i++) {
            const start = performance.now();
            window.__render.renderNoteHtml(text);
            out.push(performance.now() - start);
          }
          return out.sort((a, b) => a - b);
        },
        { text: readingNote(size), runs: RUNS },
      );
      console.log(`render_note_html_${name}_median_ms ${times[Math.floor(times.length / 2)].toFixed(1)}`);
      console.log(`render_note_html_${name}_max_ms ${times[times.length - 1].toFixed(1)}`);
    }
  } finally {
    await browser.close();
    server.kill();
    rmSync(dist, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
