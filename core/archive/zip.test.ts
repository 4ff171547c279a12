import { deflateRawSync } from "node:zlib";
import { afterEach, describe, expect, it, vi } from "vitest";
import { readZip } from "./zip-reader";
import { decodeEntryName } from "./zip-names";
import {
  crc32,
  dosDateTime,
  ZIP_DAMAGED,
  ZIP_ENCRYPTED,
  ZIP_NO_INFLATE,
  ZIP_NOT_A_ZIP,
  ZIP_TOO_MANY_FILES,
  ZIP_UNSUPPORTED_METHOD,
} from "./zip-format";
import { writeZip, ZipWriter } from "./zip-writer";
import { rawZip, rejection, text, utf8, zipBytes } from "./test-support";

const u16 = (b: Uint8Array, at: number) => b[at] | (b[at + 1] << 8);
const u32 = (b: Uint8Array, at: number) => (u16(b, at) | (u16(b, at + 2) << 16)) >>> 0;

describe("writeZip", () => {
  it("writes exactly the fixed header fields, and reads back the same paths and bytes in order", async () => {
    const mtime = new Date(2024, 4, 1, 13, 45, 59).getTime();
    const entries = [
      { path: "工作/项目/周报.md", data: utf8("# 周报\n"), mtime },
      { path: "b.bin", data: Uint8Array.from([0, 255, 1]), mtime },
      { path: "empty.txt", data: new Uint8Array(), mtime },
    ];
    const blob = writeZip(entries);
    expect(blob.type).toBe("application/zip");
    const b = new Uint8Array(await blob.arrayBuffer());
    const name = utf8(entries[0].path);
    // Local header of the first member.
    expect([u32(b, 0), u16(b, 4), u16(b, 6), u16(b, 8), u16(b, 26), u16(b, 28)]).toEqual([
      0x04034b50,
      20,
      0x0800,
      0,
      name.length,
      0,
    ]);
    expect(u16(b, 10)).toBe(13 * 2048 + 45 * 32 + 29); // 13:45:58
    expect(u16(b, 12)).toBe((2024 - 1980) * 512 + 5 * 32 + 1);
    expect(u32(b, 14)).toBe(crc32(entries[0].data));
    expect([u32(b, 18), u32(b, 22)]).toEqual([entries[0].data.length, entries[0].data.length]);
    // End record: counts, directory size and offset.
    const end = b.length - 22;
    const localTotal = entries.reduce((s, e) => s + 30 + utf8(e.path).length + e.data.length, 0);
    const cdTotal = entries.reduce((s, e) => s + 46 + utf8(e.path).length, 0);
    expect([
      u32(b, end),
      u16(b, end + 8),
      u16(b, end + 10),
      u32(b, end + 12),
      u32(b, end + 16),
      u16(b, end + 20),
    ]).toEqual([0x06054b50, 3, 3, cdTotal, localTotal, 0]);
    expect(b.length).toBe(localTotal + cdTotal + 22);
    // Central record of the second member points at its local header.
    const cd2 = localTotal + 46 + name.length;
    expect([u32(b, cd2), u16(b, cd2 + 4), u16(b, cd2 + 8), u32(b, cd2 + 42)]).toEqual([
      0x02014b50,
      20,
      0x0800,
      30 + name.length + entries[0].data.length,
    ]);
    const back = await readZip(b);
    expect(back.map((m) => [m.path, [...m.data]])).toEqual(entries.map((e) => [e.path, [...e.data]]));
  });

  it("writes an empty list as the 22-byte end record alone, which reads as no members", async () => {
    const b = await zipBytes([]);
    expect(b.length).toBe(22);
    expect(await readZip(b)).toEqual([]);
  });

  it("takes 65,000 entries and refuses 65,001", () => {
    const one = { path: "a", data: new Uint8Array() };
    expect(() => writeZip(Array(65_000).fill(one))).not.toThrow();
    expect(() => writeZip(Array(65_001).fill(one))).toThrow(ZIP_TOO_MANY_FILES);
    const w = new ZipWriter();
    for (let i = 0; i < 65_000; i++) w.add(one);
    expect(() => w.add(one)).toThrow(ZIP_TOO_MANY_FILES);
  });

  it.each([
    [
      "13:45:59 keeps two-second steps",
      new Date(2024, 0, 2, 13, 45, 59),
      13 * 2048 + 45 * 32 + 29,
      (2024 - 1980) * 512 + 32 + 2,
    ],
    ["a year before 1980 becomes 1980 with its own month and day", new Date(1975, 6, 9, 0, 0, 1), 0, 7 * 32 + 9],
    [
      "the last second of a year",
      new Date(2107, 11, 31, 23, 59, 59),
      23 * 2048 + 59 * 32 + 29,
      127 * 512 + 12 * 32 + 31,
    ],
  ])("MS-DOS time: %s", (_, d, time, date) => {
    expect(dosDateTime(d.getTime())).toEqual({ time, date });
  });

  it("computes the zip CRC-32", () => {
    expect(crc32(utf8("123456789"))).toBe(0xcbf43926);
    expect(crc32(new Uint8Array())).toBe(0);
  });
});

describe("readZip", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("finds the end record behind a 65,535-byte comment, and not one further away", async () => {
    const members = [{ name: utf8("a.md"), data: utf8("x") }];
    const longest = rawZip(members, { comment: new Uint8Array(65_535) });
    expect((await readZip(longest)).map((m) => m.path)).toEqual(["a.md"]);
    // One more byte after the maximal comment: the record is now out of reach.
    const beyond = new Uint8Array(longest.length + 1);
    beyond.set(longest);
    expect(await rejection(readZip(beyond))).toBe(ZIP_NOT_A_ZIP);
  });

  it.each([
    ["a valid UTF-8 name without the flag", utf8("日记/周报.md"), 0, "日记/周报.md"],
    ["a GBK name without the flag", Uint8Array.from([0xd6, 0xd0, 0xce, 0xc4, 0x2e, 0x6d, 0x64]), 0, "中文.md"],
    ["invalid bytes with the flag", Uint8Array.from([0x61, 0xff, 0x62]), 0x0800, "a\ufffdb"],
  ])("decodes %s", (_, bytes, flags, want) => {
    expect(decodeEntryName(bytes, flags)).toBe(want);
  });

  it("skips directory members and hands out stored data as views into the input", async () => {
    const b = rawZip([
      { name: utf8("dir/"), data: new Uint8Array() },
      { name: utf8("dir/a.md"), data: utf8("hello") },
    ]);
    const [a, ...rest] = await readZip(b);
    expect(rest).toEqual([]);
    expect([a.path, text(a.data)]).toEqual(["dir/a.md", "hello"]);
    expect(a.data.buffer).toBe(b.buffer);
  });

  it("inflates deflated members", async () => {
    const body = utf8("重复的文字".repeat(1000));
    const b = rawZip([{ name: utf8("a.md"), data: deflateRawSync(body), method: 8 }]);
    expect(text((await readZip(b))[0].data)).toBe(text(body));
  });

  it.each([
    ["no end record at all", () => utf8("just some text, no archive here"), ZIP_NOT_A_ZIP],
    ["fewer than 22 bytes", () => new Uint8Array(10), ZIP_NOT_A_ZIP],
    [
      "a central directory offset past the end",
      () => rawZip([{ name: utf8("a"), data: utf8("x") }], { cdOffset: 1 << 30 }),
      ZIP_DAMAGED,
    ],
    [
      "more records counted than written",
      () => rawZip([{ name: utf8("a"), data: utf8("x") }], { count: 2 }),
      ZIP_DAMAGED,
    ],
    [
      "a local header offset past the end",
      () => rawZip([{ name: utf8("a"), data: utf8("x"), localOffset: 0xfffffff0 }]),
      ZIP_DAMAGED,
    ],
    [
      "a local offset that is not a local header",
      () => rawZip([{ name: utf8("a"), data: utf8("x"), localOffset: 1 }]),
      ZIP_DAMAGED,
    ],
    [
      "a compressed size larger than the data",
      () => rawZip([{ name: utf8("a"), data: utf8("x"), compressedSize: 1000 }]),
      ZIP_DAMAGED,
    ],
    ["method 12", () => rawZip([{ name: utf8("a"), data: utf8("x"), method: 12 }]), ZIP_UNSUPPORTED_METHOD],
    ["an encrypted member", () => rawZip([{ name: utf8("a"), data: utf8("x"), flags: 1 }]), ZIP_ENCRYPTED],
  ])("refuses %s", async (_, make, message) => {
    expect(await rejection(readZip(make()))).toBe(message);
  });

  it("stops at the first bad member and returns nothing of the good ones before it", async () => {
    const b = rawZip([
      { name: utf8("good.md"), data: utf8("x") },
      { name: utf8("bad.md"), data: utf8("y"), method: 12 },
    ]);
    expect(await rejection(readZip(b))).toBe(ZIP_UNSUPPORTED_METHOD);
  });

  it("passes on the platform's error for corrupt deflate data", async () => {
    const b = rawZip([{ name: utf8("a.md"), data: Uint8Array.from([0xff, 0xff, 0xff, 0xff]), method: 8 }]);
    const message = await rejection(readZip(b));
    expect(message).not.toBeNull();
    expect(message).not.toBe(ZIP_DAMAGED);
  });

  it("without raw-deflate decompression, still reads stored members and refuses deflated ones", async () => {
    vi.stubGlobal(
      "DecompressionStream",
      class {
        constructor(format: string) {
          if (format !== "gzip" && format !== "deflate") throw new TypeError(`unsupported format ${format}`);
        }
      },
    );
    const stored = rawZip([{ name: utf8("a.md"), data: utf8("x") }]);
    expect((await readZip(stored)).length).toBe(1);
    const deflated = rawZip([{ name: utf8("a.md"), data: deflateRawSync(utf8("x")), method: 8 }]);
    expect(await rejection(readZip(deflated))).toBe(ZIP_NO_INFLATE);
  });
});
