import { describe, expect, it } from "vitest";
import { nextReconnectDelay, retryDelay } from "./backoff";

describe("retry back-off", () => {
  it.each([
    [1, 15_000],
    [2, 30_000],
    [3, 60_000],
    [4, 120_000],
    [5, 240_000],
    [6, 480_000],
    [7, 600_000],
    [8, 600_000],
    [50, 600_000],
    [0, 15_000],
  ])("failure %i waits %i ms", (failures, ms) => expect(retryDelay(failures)).toBe(ms));

  it.each([
    [1, 120, 120_000],
    [1, 0, 30_000],
    [2, 10, 30_000],
    [4, 10, 120_000],
    [1, 0.5, 30_000],
  ])("rate limited, failure %i, retry-after %s s → %i ms", (failures, after, ms) =>
    expect(retryDelay(failures, true, after)).toBe(ms),
  );

  it("reconnect waits double up to a minute", () => {
    const waits = [2_000];
    while (waits.length < 8) waits.push(nextReconnectDelay(waits[waits.length - 1]));
    expect(waits).toEqual([2_000, 4_000, 8_000, 16_000, 32_000, 60_000, 60_000, 60_000]);
  });
});
