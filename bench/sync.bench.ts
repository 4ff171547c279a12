// Sync client benchmark: the first sync of a 10,000-note notebook (one device pushes everything, a
// second pulls everything) against the server's own push and pull rates measured in the same run,
// and a cycle with nothing to do. Numbers only. Run: npx tsx bench/sync.bench.ts
import { markChanged, nameUuid, runTx, type Note } from "../core/store/index";
import { SyncApi } from "../core/sync/api";
import { changeText, folderBody, noteBody } from "../core/sync/wire";
import { generateNotebook } from "./fixtures/notebook";
import { Device } from "../tests/node/sync/device";
import { TestServer } from "../tests/node/sync/server";

const NOTES = Number(process.env.TB_BENCH_NOTES ?? 10_000);
const IDLE_RUNS = 30;

function rate(n: number, ms: number): string {
  return `${Math.round((n * 1000) / ms)}/s`;
}

async function main(): Promise<void> {
  const server = await TestServer.start();
  try {
    const { notes, folders } = generateNotebook({ notes: NOTES });

    // The server alone: the same bodies pushed in batches of 100 straight through the API.
    const api = new SyncApi();
    const raw = await api.register(
      { server: server.url, token: null },
      { username: "rawbench", password: "password-1234", device_name: "bench", platform: "web", invite_code: "" },
    );
    const ep = { server: server.url, token: raw.token };
    const texts: string[] = [];
    for (const f of folders)
      texts.push(
        changeText(
          await nameUuid(`raw|folder|${f.id}`),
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
        changeText(await nameUuid(`raw|note|${n.id}`), "note", n.id, 0, false, noteBody(n, n.updatedAt), n.updatedAt),
      );
    let t = performance.now();
    for (let i = 0; i < texts.length; i += 100) await api.push(ep, raw.epoch, texts.slice(i, i + 100));
    const serverPushMs = performance.now() - t;
    t = performance.now();
    let cursor = 0;
    let pulled = 0;
    for (;;) {
      const page = await api.pull(ep, cursor, raw.epoch);
      pulled += page.changes.length;
      cursor = page.cursor;
      if (!page.has_more) break;
    }
    const serverPullMs = performance.now() - t;

    // The client: device A holds the notebook with every record pending, as after local writing.
    const a = await Device.create("bench-a");
    await a.signUp(server.url, "bench", "password-1234", true);
    await runTx(a.repo.db, async (tx) => {
      for (const f of folders) {
        await tx.objectStore("folders").put(f);
        await markChanged(tx, "folder", f.id);
      }
      for (const n of notes as Note[]) {
        await tx.objectStore("notes").put(n);
        await markChanged(tx, "note", n.id);
      }
    });
    t = performance.now();
    await a.sync();
    const pushMs = performance.now() - t;
    const b = await Device.create("bench-b");
    await b.signUp(server.url, "bench", "password-1234", false);
    t = performance.now();
    await b.sync();
    const pullMs = performance.now() - t;
    const got = (await b.repo.loadAll()).notes.length;

    const idle: number[] = [];
    for (let i = 0; i < IDLE_RUNS; i++) {
      const s = performance.now();
      await a.sync();
      idle.push(performance.now() - s);
    }
    idle.sort((x, y) => x - y);
    const objects = notes.length + folders.length;
    console.log(
      `objects                    ${objects} (${notes.length} notes, ${folders.length} folders); pulled by raw API ${pulled}, by device B ${got} notes`,
    );
    console.log(`server push (raw API)      ${serverPushMs.toFixed(0)} ms  ${rate(objects, serverPushMs)}`);
    console.log(
      `client first push          ${pushMs.toFixed(0)} ms  ${rate(objects, pushMs)}  (${(pushMs / serverPushMs).toFixed(2)}x server)`,
    );
    console.log(`server pull (raw API)      ${serverPullMs.toFixed(0)} ms  ${rate(objects, serverPullMs)}`);
    console.log(
      `client first pull          ${pullMs.toFixed(0)} ms  ${rate(objects, pullMs)}  (${(pullMs / serverPullMs).toFixed(2)}x server)`,
    );
    console.log(
      `idle cycle                 median ${idle[Math.floor(idle.length / 2)].toFixed(1)} ms, max ${idle[idle.length - 1].toFixed(1)} ms over ${IDLE_RUNS}`,
    );
    a.close();
    b.close();
  } finally {
    await server.stop();
  }
}

await main();
