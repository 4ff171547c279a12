// Inputs made to hurt a reader: each must end in one of the archive errors, quickly and within a
// bounded amount of memory, never in a crash or an unbounded allocation.
import { deflateRawSync } from "node:zlib";
import { describe, expect, it } from "vitest";
import { readZip } from "./zip-reader";
import { MAX_INFLATED_BYTES, ZIP_DAMAGED, ZIP_TOO_LARGE } from "./zip-format";
import { Bytes, rawZip, rejection, utf8 } from "./test-support";

/** The same local header referenced by `count` central records. */
function overlapping(data: Uint8Array, count: number, method = 0): Uint8Array {
  const one = rawZip([{ name: utf8("a.md"), data, method }]);
  const cdStart = 30 + 4 + data.length;
  const record = one.subarray(cdStart, cdStart + 46 + 4);
  const b = new Bytes().raw(one.subarray(0, cdStart));
  for (let i = 0; i < count; i++) b.raw(record);
  return b
    .u32(0x06054b50)
    .u16(0)
    .u16(0)
    .u16(count)
    .u16(count)
    .u32(50 * count)
    .u32(cdStart)
    .u16(0)
    .done();
}

describe("hostile archives", () => {
  it("refuses members that share their bytes (a bomb by count), stored or deflated", async () => {
    expect(await rejection(readZip(overlapping(new Uint8Array(100_000), 2)))).toBe(ZIP_DAMAGED);
    const noise = deflateRawSync(Uint8Array.from({ length: 100_000 }, (_, i) => (i * 2654435761) >>> 24));
    expect(await rejection(readZip(overlapping(noise, 3, 8)))).toBe(ZIP_DAMAGED);
  });

  it("stops inflating once the archive's members pass the budget (a bomb by ratio)", async () => {
    // Each member is a quarter of the budget from a few hundred kilobytes; five of them pass it.
    const quarter = deflateRawSync(new Uint8Array(MAX_INFLATED_BYTES / 4), { level: 9 });
    const members = Array.from({ length: 5 }, (_, i) => ({ name: utf8(`${i}.md`), data: quarter, method: 8 }));
    const bomb = rawZip(members);
    expect(bomb.length).toBeLessThan(4 << 20);
    expect(await rejection(readZip(bomb))).toBe(ZIP_TOO_LARGE);
  });

  it.each([
    ["65,535 records announced over a handful of bytes", () => rawZip([], { count: 65_535 })],
    ["a directory that starts inside the end record", () => rawZip([], { count: 1, cdOffset: 0 })],
    [
      "a name length that runs past the end",
      () => {
        const b = rawZip([{ name: utf8("a"), data: utf8("x") }]);
        const cd = 30 + 1 + 1;
        b[cd + 28] = 0xff;
        b[cd + 29] = 0xff;
        return b;
      },
    ],
    [
      "extra and comment lengths that send the next record past the end",
      () => {
        const b = rawZip([
          { name: utf8("a"), data: utf8("x") },
          { name: utf8("b"), data: utf8("y") },
        ]);
        const cd = 2 * (30 + 1 + 1);
        b[cd + 30] = 0xff;
        b[cd + 33] = 0xff;
        return b;
      },
    ],
    [
      "a compressed size of 4 GiB − 1",
      () => rawZip([{ name: utf8("a"), data: utf8("x"), compressedSize: 0xffffffff }]),
    ],
    [
      "a local header offset of 4 GiB − 1",
      () => rawZip([{ name: utf8("a"), data: utf8("x"), localOffset: 0xffffffff }]),
    ],
  ])("refuses %s as damaged", async (_, make) => {
    expect(await rejection(readZip(make()))).toBe(ZIP_DAMAGED);
  });

  it("does not open archives inside an archive", async () => {
    const inner = rawZip([{ name: utf8("inner.md"), data: utf8("x") }]);
    const outer = rawZip([{ name: utf8("inner.zip"), data: inner }]);
    const members = await readZip(outer);
    expect(members.map((m) => m.path)).toEqual(["inner.zip"]);
    expect([...members[0].data]).toEqual([...inner]);
  });
});
