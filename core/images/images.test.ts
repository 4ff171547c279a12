import { describe, expect, it } from "vitest";
import {
  AddressCache,
  ADDRESS_CACHE_ENTRIES,
  CANNOT_PROCESS,
  fitWithin,
  firstEncoding,
  ImageError,
  imageFailureMessage,
  keepsAsIs,
  pngNeedsJpeg,
  preferOriginal,
  TOO_LARGE,
} from "./index";

const MB = 1024 * 1024;

describe("fitWithin", () => {
  it.each([
    [{ w: 4000, h: 3000 }, 2560, { w: 2560, h: 1920, scaled: true }],
    [{ w: 3000, h: 4000 }, 2560, { w: 1920, h: 2560, scaled: true }],
    [{ w: 2560, h: 100 }, 2560, { w: 2560, h: 100, scaled: false }],
    [{ w: 800, h: 600 }, 2560, { w: 800, h: 600, scaled: false }],
    // A sliver never rounds to nothing.
    [{ w: 100_000, h: 10 }, 2560, { w: 2560, h: 1, scaled: true }],
    [{ w: 6000, h: 4000 }, 240, { w: 240, h: 160, scaled: true }],
    [{ w: 333, h: 1000 }, 240, { w: 80, h: 240, scaled: true }],
  ])("%o within %i is %o", (size, max, want) => {
    expect(fitWithin(size, max)).toEqual(want);
  });
});

describe("what is kept as it is", () => {
  it.each([
    ["a 1000×800 PNG of 300 KB", "image/png", 300_000, 1000, 800, true],
    ["a 4000×3000 JPEG", "image/jpeg", 2 * MB, 4000, 3000, false],
    ["a 1500×1500 PNG of 3 MB", "image/png", 3 * MB, 1500, 1500, false],
    ["a PNG of exactly 2.5 MiB", "image/png", 2_621_440, 100, 100, true],
    ["a 10 MB animated GIF of any size", "image/gif", 10 * MB, 5000, 5000, true],
    ["a GIF of exactly 15 MiB", "image/gif", 15_728_640, 10, 10, true],
    ["a 16 MB GIF", "image/gif", 16 * MB, 100, 100, false],
    ["a small BMP", "image/bmp", 1000, 10, 10, false],
    ["a small WebP", "image/webp", 1000, 2560, 2560, true],
  ])("%s: %s", (_name, type, bytes, w, h, kept) => {
    expect(keepsAsIs({ type, bytes }, { w, h })).toBe(kept);
  });

  it("re-encodes PNG as PNG unless the result passes 2.5 MiB, everything else as JPEG", () => {
    expect(firstEncoding({ type: "image/png", bytes: 1 })).toBe("image/png");
    expect(firstEncoding({ type: "image/bmp", bytes: 1 })).toBe("image/jpeg");
    expect(firstEncoding({ type: "image/gif", bytes: 1 })).toBe("image/jpeg");
    expect([pngNeedsJpeg(2_621_440), pngNeedsJpeg(2_621_441)]).toEqual([false, true]);
  });

  it.each([
    ["bigger, unscaled JPEG", "image/jpeg", 100, 100, false, true],
    ["same size, unscaled PNG", "image/png", 100, 100, false, true],
    ["smaller result", "image/jpeg", 100, 99, false, false],
    ["scaled", "image/jpeg", 100, 200, true, false],
    ["BMP grew", "image/bmp", 100, 200, false, false],
  ])("the original beats a re-encoding when %s: %s", (_n, type, bytes, encoded, scaled, want) => {
    expect(preferOriginal({ type, bytes }, encoded, scaled)).toBe(want);
  });
});

describe("image failure messages", () => {
  it.each([
    [new ImageError("too_large", TOO_LARGE), TOO_LARGE],
    [new ImageError("decode", ""), CANNOT_PROCESS],
    [new TypeError("boom"), CANNOT_PROCESS],
    ["thrown text", CANNOT_PROCESS],
  ])("%o shows %s", (error, message) => {
    expect(imageFailureMessage(error)).toBe(message);
  });
});

describe("AddressCache", () => {
  function cache(limit?: number) {
    const released: string[] = [];
    return { c: new AddressCache((a) => released.push(a), limit), released };
  }

  it("keeps 300 entries and releases the oldest address first, in insertion order", () => {
    const { c, released } = cache();
    for (let i = 0; i < ADDRESS_CACHE_ENTRIES + 2; i++) c.set(`h${i}`, `blob:${i}`);
    expect(c.size).toBe(ADDRESS_CACHE_ENTRIES);
    expect(released).toEqual(["blob:0", "blob:1"]);
    expect(c.get("h0")).toBeUndefined();
    expect(c.get("h2")).toBe("blob:2");
    expect(c.get(`h${ADDRESS_CACHE_ENTRIES + 1}`)).toBe(`blob:${ADDRESS_CACHE_ENTRIES + 1}`);
  });

  it("reading does not refresh an entry; replacing one releases the old address", () => {
    const { c, released } = cache(2);
    c.set("a", "blob:a");
    c.set("b", "blob:b");
    c.get("a");
    c.set("c", "blob:c");
    expect(released).toEqual(["blob:a"]);
    c.set("b", "blob:b2");
    expect(released).toEqual(["blob:a", "blob:b"]);
    c.set("d", "blob:d");
    // b was set again after c, so c is now the oldest.
    expect(released).toEqual(["blob:a", "blob:b", "blob:c"]);
    expect([c.get("b"), c.get("d")]).toEqual(["blob:b2", "blob:d"]);
  });
});
