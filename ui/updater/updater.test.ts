import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { UpdateEvent, UpdateOffer } from "../app/host";
import {
  CHECK_EVERY_MS,
  checkForUpdate,
  FIRST_CHECK_DELAY_MS,
  scheduleAutoCheck,
  type AutoCheckDeps,
  type Offer,
} from "./updater";

function hostOffer(version: string, events: readonly UpdateEvent[]): UpdateOffer {
  return {
    version,
    currentVersion: "0.1.0",
    body: "  修了几个问题 \n",
    date: "",
    downloadAndInstall: async (on) => events.forEach(on),
  };
}

describe("install progress", () => {
  const rows: Array<[string, UpdateEvent[], Array<[number, number]>]> = [
    [
      "with a content length",
      [
        { event: "Started", data: { contentLength: 1000 } },
        { event: "Progress", data: { chunkLength: 400 } },
        { event: "Progress", data: { chunkLength: 500 } },
        { event: "Finished" },
      ],
      [
        [0, 1000],
        [400, 1000],
        [900, 1000],
        [1000, 1000],
      ],
    ],
    [
      "without one the total stays unknown",
      [
        { event: "Started", data: {} },
        { event: "Progress", data: { chunkLength: 300 } },
        { event: "Progress", data: { chunkLength: 300 } },
        { event: "Finished" },
      ],
      [
        [0, 0],
        [300, 0],
        [600, 0],
        [600, 0],
      ],
    ],
  ];
  it.each(rows)("%s", async (_name, events, want) => {
    const offer = await checkForUpdate({ check: async () => hostOffer("0.2.0", events) });
    const seen: Array<[number, number]> = [];
    await offer?.install((done, total) => seen.push([done, total]));
    expect(offer?.notes).toBe("修了几个问题");
    expect(seen).toEqual(want);
  });

  it("asks the host with a time limit and passes a missing version on as nothing", async () => {
    const check = vi.fn(async () => null);
    expect(await checkForUpdate({ check })).toBeNull();
    expect(check).toHaveBeenCalledWith({ timeout: 20_000 });
  });
});

describe("automatic check on a held clock", () => {
  const HOUR = 3_600_000;
  let settings: { autoUpdate: boolean; lastUpdateCheck: number; skippedUpdate: string };
  let checks: number;
  let announced: string[];
  let version: string;
  let failing: boolean;
  let busy: boolean;

  beforeEach(() => {
    vi.useFakeTimers({ now: 1_000 * HOUR });
    checks = 0;
    announced = [];
    version = "0.2.0";
    failing = false;
    busy = false;
    settings = { autoUpdate: true, lastUpdateCheck: 0, skippedUpdate: "" };
  });
  afterEach(() => vi.useRealTimers());

  function start(): void {
    const offer = (): Offer => ({ version, notes: "", install: async () => {} });
    const deps: AutoCheckDeps = {
      now: () => Date.now(),
      setTimeout: (run, ms) => setTimeout(run, ms),
      setInterval: (run, ms) => setInterval(run, ms),
      settings: () => settings,
      checked: (at) => (settings = { ...settings, lastUpdateCheck: at }),
      busy: () => busy,
      check: async () => {
        checks++;
        if (failing) throw new Error("offline");
        return offer();
      },
      announce: (o) => announced.push(o.version),
    };
    scheduleAutoCheck(deps);
  }

  it("first attempt 5 s after start, then hourly, at most once a day", async () => {
    start();
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS - 1);
    expect(checks).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(checks).toBe(1);
    expect(announced).toEqual(["0.2.0"]);
    await vi.advanceTimersByTimeAsync(23 * CHECK_EVERY_MS);
    expect(checks).toBe(1);
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS);
    expect(checks).toBe(2);
  });

  it("a check 23 hours ago keeps the start and the next hour quiet; the attempt after 24 hours checks", async () => {
    settings.lastUpdateCheck = Date.now() - 23 * HOUR;
    start();
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS + CHECK_EVERY_MS - 1);
    expect(checks).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(checks).toBe(1);
  });

  it("a skipped version is not announced, the next one is", async () => {
    settings.skippedUpdate = "0.2.0";
    start();
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS);
    expect([checks, announced]).toEqual([1, []]);
    version = "0.2.1";
    settings.lastUpdateCheck = 0;
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS);
    expect(announced).toEqual(["0.2.1"]);
  });

  it.each([
    ["switched off", () => (settings.autoUpdate = false)],
    ["while a check or the dialog is under way", () => (busy = true)],
  ])("no attempt %s", async (_name, arrange) => {
    arrange();
    start();
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS + 3 * CHECK_EVERY_MS);
    expect(checks).toBe(0);
  });

  it("a failure is silent and the next hour tries again", async () => {
    failing = true;
    start();
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS);
    expect([checks, settings.lastUpdateCheck, announced]).toEqual([1, 0, []]);
    failing = false;
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS);
    expect([checks, announced]).toEqual([2, ["0.2.0"]]);
  });
});
