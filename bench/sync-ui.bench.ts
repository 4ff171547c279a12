// Sync as the user sees it, in real Chromium against the real server serving the web edition:
// live propagation from a pushed commit to the other window's painted list (50 edits, p50/p99),
// and the first sync of a 10,000-note notebook into an empty window (with its "同步中 done/total"
// progress) against a raw pull of the same objects through the API in the same run.
//   npx tsx bench/sync-ui.bench.ts
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium, type Page } from "@playwright/test";
import { nameUuid, type Note } from "../core/store/index";
import { SyncApi } from "../core/sync/api";
import { changeText, folderBody, noteBody } from "../core/sync/wire";
import { TestServer } from "../tests/node/sync/server";
import { generateNotebook } from "./fixtures/notebook";

const EDITS = 50;
const BATCH = 100;
const PASSWORD = "password-1234";

function chromiumPath(): string {
  return (
    process.env.TB_CHROMIUM ??
    execFileSync("sh", ["-c", "command -v chromium || command -v chromium-browser"]).toString().trim()
  );
}

function percentile(values: number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

/** Resolves, in the page, with the wall-clock time of the frame that first showed a card titled `title`. */
function paintedAt(page: Page, title: string): Promise<number> {
  return page.evaluate(
    (title) =>
      new Promise<number>((resolve) => {
        const has = () =>
          [...document.querySelectorAll(".list-region .card .card-title-text")].some((e) => e.textContent === title);
        const done = () => requestAnimationFrame(() => resolve(performance.timeOrigin + performance.now()));
        if (has()) return done();
        const seen = new MutationObserver(() => {
          if (!has()) return;
          seen.disconnect();
          done();
        });
        seen.observe(document, { childList: true, subtree: true, characterData: true });
      }),
    title,
  );
}

async function signIn(page: Page, username: string): Promise<void> {
  await page.locator(".sync-chip-main").click();
  const form = page.locator(".sync-form");
  await form.getByLabel("账号名").fill(username);
  await form.getByLabel("密码", { exact: true }).fill(PASSWORD);
  await form.getByRole("button", { name: "登录并开始同步" }).click();
  await page.locator(".sync-account").waitFor();
  await page.getByRole("button", { name: "完成" }).click();
}

async function main(): Promise<void> {
  const dist = mkdtempSync(join(tmpdir(), "tb-bench-sync-ui-"));
  execFileSync("npm", ["run", "--silent", "build"], {
    env: { ...process.env, TB_DIST: dist },
    stdio: ["ignore", "pipe", "pipe"],
  });
  const server = await TestServer.start({ registration: "open", extraArgs: ["--web", join(dist, "web")] });
  const browser = await chromium.launch({
    executablePath: chromiumPath(),
    args: ["--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  try {
    const api = new SyncApi();
    const open = async () => {
      const context = await browser.newContext({ viewport: { width: 1280, height: 860 }, serviceWorkers: "block" });
      await context.addInitScript("globalThis.__name = (f) => f;");
      const page = await context.newPage();
      await page.goto(`${server.url}/#/all`);
      await page.locator(".app").waitFor();
      return page;
    };

    // Live propagation: another device of the account pushes one new note at a time.
    const live = await api.register(
      { server: server.url, token: null },
      { username: "live", password: PASSWORD, device_name: "bench", platform: "web", invite_code: "" },
    );
    const liveEp = { server: server.url, token: live.token };
    const watcher = await open();
    await signIn(watcher, "live");
    await watcher.locator(".sync-chip-main", { hasText: "已同步" }).waitFor();
    // The live channel is up once the account pane says so.
    await watcher.locator(".sync-chip-main").click();
    await watcher.getByText("实时连接中").waitFor();
    await watcher.getByRole("button", { name: "完成" }).click();
    const sample = generateNotebook({ notes: 1, folders: 1 }).notes[0];
    const fromSent: number[] = [];
    const fromAnswer: number[] = [];
    for (let i = 0; i < EDITS; i++) {
      const title = `实时 ${i}`;
      const now = Date.now();
      const note: Note = {
        ...sample,
        id: await nameUuid(`live|${i}`),
        title,
        content: `第 ${i} 次`,
        folderId: null,
        diaryDate: null,
        deletedAt: null,
        createdAt: now,
        updatedAt: now,
      };
      const painted = paintedAt(watcher, title);
      const sent = Date.now();
      await api.push(liveEp, live.epoch, [
        changeText(await nameUuid(`op|${i}`), "note", note.id, 0, false, noteBody(note, now), now),
      ]);
      const answered = Date.now();
      const at = await painted;
      fromSent.push(at - sent);
      fromAnswer.push(at - answered);
    }

    // First sync of a big notebook into an empty window, beside a raw pull of the same objects.
    const { notes, folders } = generateNotebook();
    const big = await api.register(
      { server: server.url, token: null },
      { username: "big", password: PASSWORD, device_name: "bench", platform: "web", invite_code: "" },
    );
    const bigEp = { server: server.url, token: big.token };
    const texts: string[] = [];
    for (const f of folders)
      texts.push(
        changeText(
          await nameUuid(`big|folder|${f.id}`),
          "folder",
          f.id,
          0,
          false,
          folderBody(f, f.updatedAt),
          f.updatedAt,
        ),
      );
    for (const n of notes)
      texts.push(
        changeText(await nameUuid(`big|note|${n.id}`), "note", n.id, 0, false, noteBody(n, n.updatedAt), n.updatedAt),
      );
    for (let i = 0; i < texts.length; i += BATCH) await api.push(bigEp, big.epoch, texts.slice(i, i + BATCH));
    let t = performance.now();
    let cursor = 0;
    let pulled = 0;
    for (;;) {
      const page = await api.pull(bigEp, cursor, big.epoch);
      pulled += page.changes.length;
      cursor = page.cursor;
      if (!page.has_more) break;
    }
    const rawMs = performance.now() - t;

    const fresh = await open();
    // Every text the chip shows, with the wall-clock time it appeared.
    await fresh.evaluate(() => {
      const w = window as unknown as { __chip: Array<[number, string]>; __busy: number };
      w.__chip = [];
      w.__busy = 0;
      // Main-thread time in long tasks: what the page spent computing rather than waiting.
      new PerformanceObserver((list) => list.getEntries().forEach((e) => (w.__busy += e.duration))).observe({
        type: "longtask",
      });
      new MutationObserver(() => {
        const text = document.querySelector(".sync-chip-main")?.textContent ?? "";
        if (w.__chip[w.__chip.length - 1]?.[1] !== text) w.__chip.push([Date.now(), text]);
      }).observe(document, { childList: true, subtree: true, characterData: true });
    });
    const submitted = Date.now();
    await signIn(fresh, "big");
    await fresh.locator(".sync-chip-main", { hasText: "已同步" }).waitFor({ timeout: 600_000 });
    const chip = await fresh.evaluate(() => (window as unknown as { __chip: Array<[number, string]> }).__chip);
    const doneAt = chip.find(([, text]) => text.startsWith("已同步"))?.[0] ?? Date.now();
    const firstMs = doneAt - submitted;
    if (process.env.TB_BENCH_VERBOSE) for (const [at, text] of chip) console.log(`  +${at - submitted} ms  ${text}`);
    const busyMs = await fresh.evaluate(() => (window as unknown as { __busy: number }).__busy);
    const sawProgress = chip.some(([, text]) => /同步中 \d+\/\d+/.test(text));
    const listed = await fresh.locator(".list-head, .list-pane").first().textContent();

    console.log(
      `live propagation (${EDITS} edits)  push sent → painted: p50 ${percentile(fromSent, 50).toFixed(0)} ms, p99 ${percentile(fromSent, 99).toFixed(0)} ms`,
    );
    console.log(
      `                              push answered → painted: p50 ${percentile(fromAnswer, 50).toFixed(0)} ms, p99 ${percentile(fromAnswer, 99).toFixed(0)} ms`,
    );
    console.log(
      `first sync of ${notes.length} notes + ${folders.length} folders: ${firstMs.toFixed(0)} ms (progress shown: ${sawProgress ? "yes" : "no"}); raw API pull of ${pulled} objects ${rawMs.toFixed(0)} ms; ratio ${(firstMs / rawMs).toFixed(2)}x; main thread in long tasks ${busyMs.toFixed(0)} ms`,
    );
    console.log(`list head after it: ${(listed ?? "").slice(0, 40)}`);
  } finally {
    await browser.close();
    await server.stop();
    rmSync(dist, { recursive: true, force: true });
  }
}

await main();
