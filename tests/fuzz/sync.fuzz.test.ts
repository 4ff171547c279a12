// Runs the convergence fuzzer against the real server. TB_FUZZ_STEPS and TB_FUZZ_SEED set a long run.
import { afterAll, beforeAll, expect, it } from "vitest";
import { TestServer } from "../node/sync/server";
import { Fuzz, generate, type Step } from "./sync-fuzz";

const STEPS = Number(process.env.TB_FUZZ_STEPS ?? 2000);
const SEED = Number(process.env.TB_FUZZ_SEED ?? 20_241_221);
const SHRINK_BUDGET_MS = Number(process.env.TB_FUZZ_SHRINK_MS ?? 60_000);

let server: TestServer;
let runs = 0;
beforeAll(async () => {
  server = await TestServer.start();
});
afterAll(async () => {
  await server?.stop();
});

const attempt = (steps: readonly Step[]) => Fuzz.run(server, `fuzz${++runs}`, steps);

/** Drops chunks of steps while the failure persists, halving the chunk size as it goes. */
async function shrink(steps: Step[]): Promise<Step[]> {
  const end = Date.now() + SHRINK_BUDGET_MS;
  let cur = steps;
  for (let chunk = Math.ceil(cur.length / 2); chunk >= 1 && Date.now() < end; chunk = Math.floor(chunk / 2)) {
    for (let i = 0; i < cur.length && Date.now() < end; ) {
      const next = [...cur.slice(0, i), ...cur.slice(i + chunk)];
      if (!(await attempt(next)).ok) cur = next;
      else i += chunk;
    }
  }
  return cur;
}

it(`converges after ${STEPS} random steps (seed ${SEED})`, async () => {
  const steps = generate(SEED, STEPS, 5);
  const result = await attempt(steps);
  if (!result.ok) {
    // Said at once: shrinking a long run takes as long again.
    console.error(`fuzz failure with seed ${SEED}: ${result.problem}`);
    const small = await shrink(steps);
    const again = await attempt(small);
    throw new Error(`fuzz failure with seed ${SEED}: ${result.problem}\nshortest step list (${small.length} steps, ${again.problem}):\n${JSON.stringify(small)}`);
  }
  expect(result.problem).toBeNull();
}, Math.max(600_000, STEPS * 60));

// The audit after a cycle must not take a device's own edit, landing while it reads, for a loss.
it("counts an edit made while the audit runs as the device's own", async () => {
  for (let v = 1; v <= 12; v++) {
    const steps: Step[] = Array.from({ length: 60 }, (_, i): Step => ({ k: "create", dev: 0, token: `c${v}-${i}`, folder: 1 }));
    steps.push({ k: "sync", devs: [0], dropReq: 0, dropReply: 0, editDuring: 0 });
    // Left pending, so only a version or a note could hold it.
    steps.push({ k: "edit", dev: 0, note: v, how: 0, token: `e${v}` });
    // The pull's reply is lost: the audit starts at once, while the same note is edited again.
    steps.push({ k: "sync", devs: [0], dropReq: 0, dropReply: 1, editDuring: v });
    const result = await attempt(steps);
    expect(result.problem).toBeNull();
  }
}, 300_000);
