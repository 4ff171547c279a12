// Runs the convergence fuzzer against the real server. TB_FUZZ_STEPS and TB_FUZZ_SEED set a long
// run, TB_FUZZ_CHECK_EVERY checks along the way (to tell how many steps a fault needs), and
// TB_FUZZ_FAMILIES picks the step families ("all", or names joined by commas; by default all but
// those held back below). TB_FUZZ_TIMEOUT_MS raises the time limit for a long run on a busy machine.
import { afterAll, beforeAll, expect, it } from "vitest";
import { TestServer } from "../node/sync/server";
import { FAMILIES, Fuzz, generate, type Family, type Step } from "./sync-fuzz";

const STEPS = Number(process.env.TB_FUZZ_STEPS ?? 2000);
const SEED = Number(process.env.TB_FUZZ_SEED ?? 20_241_221);
const SHRINK_BUDGET_MS = Number(process.env.TB_FUZZ_SHRINK_MS ?? 60_000);
const CHECK_EVERY = Number(process.env.TB_FUZZ_CHECK_EVERY ?? 0);
/** About 60 ms a step leaves room on a loaded machine for the default run's rate of some 30 a second. */
const TIMEOUT_MS = Number(process.env.TB_FUZZ_TIMEOUT_MS ?? Math.max(600_000, STEPS * 60));

/** Families whose weak spot is not mended yet: left out of the default run, named in the title. */
const UNMENDED: readonly Family[] = [];
const chosen = process.env.TB_FUZZ_FAMILIES;
const families =
  chosen === "all"
    ? FAMILIES
    : chosen !== undefined
      ? FAMILIES.filter((f) => chosen.split(",").includes(f))
      : FAMILIES.filter((f) => !UNMENDED.includes(f));

let server: TestServer;
let runs = 0;
beforeAll(async () => {
  // Every run signs in five devices and a fresh one per check: the tests' cheap hash keeps that quick.
  server = await TestServer.start({ extraArgs: ["--cheap-password-hash-for-tests"] });
});
afterAll(async () => {
  await server?.stop();
});

const attempt = (steps: readonly Step[], checkEvery = 0, allowed: readonly Family[] = families) =>
  Fuzz.run(server, `fuzz${++runs}`, steps, { checkEvery, families: allowed });

/** Drops chunks of steps while the failure persists, halving the chunk size as it goes. */
async function shrink(steps: Step[]): Promise<Step[]> {
  const end = Date.now() + SHRINK_BUDGET_MS;
  let cur = steps;
  for (let chunk = Math.ceil(cur.length / 2); chunk >= 1 && Date.now() < end; chunk = Math.floor(chunk / 2)) {
    for (let i = 0; i < cur.length && Date.now() < end;) {
      const next = [...cur.slice(0, i), ...cur.slice(i + chunk)];
      if (!(await attempt(next)).ok) cur = next;
      else i += chunk;
    }
  }
  return cur;
}

const left = FAMILIES.filter((f) => !families.includes(f));
it(
  `converges after ${STEPS} random steps (seed ${SEED}${left.length ? `, without ${left.join(", ")}` : ""})`,
  async () => {
    const steps = generate(SEED, STEPS, 5, families);
    const result = await attempt(steps, CHECK_EVERY);
    if (!result.ok) {
      // Said at once, in one line a script can read: shrinking a long run takes as long again.
      console.error(`fuzz failure with seed ${SEED} at step ${result.steps}: ${result.problem?.split("\n")[0]}`);
      // Without a budget for shrinking, the failing run is not repeated either.
      if (SHRINK_BUDGET_MS <= 0)
        throw new Error(`fuzz failure with seed ${SEED} at step ${result.steps}: ${result.problem}`);
      const small = await shrink(steps.slice(0, result.steps));
      const again = await attempt(small);
      throw new Error(
        `fuzz failure with seed ${SEED}: ${result.problem}\nshortest step list (${small.length} steps, ${again.problem}):\n${JSON.stringify(small)}`,
      );
    }
    expect(result.problem).toBeNull();
  },
  TIMEOUT_MS,
);

// The audit after a cycle must not take a device's own edit, landing while it reads, for a loss.
it("counts an edit made while the audit runs as the device's own", async () => {
  for (let v = 1; v <= 12; v++) {
    const steps: Step[] = Array.from({ length: 60 }, (_, i): Step => ({
      k: "create",
      dev: 0,
      token: `c${v}-${i}`,
      folder: 1,
    }));
    steps.push({ k: "sync", devs: [0], dropReq: 0, dropReply: 0, editDuring: 0 });
    // Left pending, so only a version or a note could hold it.
    steps.push({ k: "edit", dev: 0, note: v, how: 0, token: `e${v}` });
    // The pull's reply is lost: the audit starts at once, while the same note is edited again.
    steps.push({ k: "sync", devs: [0], dropReq: 0, dropReply: 1, editDuring: v });
    // One device alone gets no merged answers: its edit may land on the note being pushed.
    const result = await attempt(steps, 0, FAMILIES);
    expect(result.problem).toBeNull();
  }
}, 300_000);
