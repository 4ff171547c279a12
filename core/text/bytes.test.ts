import { describe, expect, it } from "vitest";
import { formatBytes } from "./bytes";

describe("formatBytes", () => {
  const cases: Array<[number, string]> = [
    [NaN, "0 B"],
    [Infinity, "0 B"],
    [-5, "0 B"],
    [0, "0 B"],
    [1, "1 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [102_400, "100 KB"],
    [1024 * 1024 * 99.94, "99.9 MB"],
    [1024 ** 3 * 5.25, "5.3 GB"],
    [1024 ** 4 * 2048, "2048 TB"],
  ];
  it.each(cases)("%d → %s", (n, want) => expect(formatBytes(n)).toBe(want));
});
