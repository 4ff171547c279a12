// Archives checked by tools that share no code with ours: what we write must open in Python's
// zipfile, Info-ZIP's unzip and libarchive's bsdtar, and what Python writes must open in ours.
import { execFileSync } from "node:child_process";
import { describe, expect, it } from "vitest";
import { readZip } from "./zip-reader";
import { PYTHON, put, python, run, text, utf8, withTempDir, zipBytes } from "./test-support";

const mtime = new Date(2024, 4, 1, 13, 45, 59).getTime();
const ENTRIES = [
  {
    path: "Tamblor导出 2024-05-01/工作/项目/周报.md",
    data: utf8('---\ntitle: "周报"\n---\n本周完成了三件事\n'),
    mtime,
  },
  { path: "Tamblor导出 2024-05-01/日记/2024-05-01.md", data: utf8("今天 😀\n"), mtime },
  {
    path: "Tamblor导出 2024-05-01/attachments/ab.png",
    data: Uint8Array.from({ length: 70_000 }, (_, i) => (i * 7919) & 0xff),
    mtime,
  },
  { path: "empty.md", data: new Uint8Array(), mtime },
];

const READ_BACK = `
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    print(json.dumps({
        "bad": z.testzip(),
        "members": [[i.filename, i.flag_bits, i.compress_type, list(i.date_time), z.read(i).hex(), i.extra.hex(), i.comment.hex()] for i in z.infolist()],
        "comment": z.comment.hex(),
    }))
`;

describe("archives we write, read by other tools", () => {
  it("Python's zipfile reads every member, passes testzip(), and sees UTF-8 flags, stored data and local times", async () => {
    const bytes = await zipBytes(ENTRIES);
    const got = withTempDir((dir) => JSON.parse(python(READ_BACK, [put(dir, "a.zip", bytes)])));
    expect(got.bad).toBeNull();
    expect(got.comment).toBe("");
    expect(got.members).toEqual(
      ENTRIES.map((e) => [e.path, 0x0800, 0, [2024, 5, 1, 13, 45, 58], Buffer.from(e.data).toString("hex"), "", ""]),
    );
  });

  it("Info-ZIP's unzip -t finds no errors", async () => {
    const bytes = await zipBytes(ENTRIES);
    const res = withTempDir((dir) => run("unzip", ["-t", put(dir, "a.zip", bytes)]));
    expect(res.out).toContain("No errors detected");
    expect(res.status).toBe(0);
  });

  it("bsdtar lists the same names and extracts the same bytes", async () => {
    const bytes = await zipBytes(ENTRIES);
    withTempDir((dir) => {
      const file = put(dir, "a.zip", bytes);
      const env = { ...process.env, LC_ALL: "C.UTF-8" };
      const listed = execFileSync("bsdtar", ["-tf", file], { encoding: "utf8", env }).split("\n").filter(Boolean);
      expect(listed).toEqual(ENTRIES.map((e) => e.path));
      for (const e of ENTRIES)
        expect(execFileSync("bsdtar", ["-xOf", file, e.path], { env })).toEqual(Buffer.from(e.data));
    });
  });

  it("an archive larger than the writer's chunks still passes testzip() and unzip -t", async () => {
    const big = Array.from({ length: 12 }, (_, i) => ({
      path: `m${i}.bin`,
      data: new Uint8Array(1_000_000).fill(i),
      mtime,
    }));
    const bytes = await zipBytes(big);
    withTempDir((dir) => {
      const file = put(dir, "big.zip", bytes);
      const got = JSON.parse(python(READ_BACK.replace("z.read(i).hex()", "len(z.read(i))"), [file]));
      expect(got.bad).toBeNull();
      expect(got.members.map((m: unknown[]) => [m[0], m[4]])).toEqual(big.map((e) => [e.path, e.data.length]));
      expect(run("unzip", ["-t", file]).status).toBe(0);
    });
  });

  it("an empty archive is valid to Python and to unzip", async () => {
    const bytes = await zipBytes([]);
    withTempDir((dir) => {
      const file = put(dir, "e.zip", bytes);
      expect(JSON.parse(python(READ_BACK, [file])).members).toEqual([]);
      // unzip says so in words but exits 1 for "zipfile is empty", which is not a failure of the file.
      expect(run("unzip", ["-t", file]).out).toContain("empty");
    });
  });
});

// Writes to a pipe, so zipfile cannot seek back: every member then gets a data descriptor (flag bit 3).
const WRITE_WITH_PYTHON = `
import sys, zipfile
class GbkInfo(zipfile.ZipInfo):
    def _encodeFilenameFlags(self):
        return self.filename.encode("gbk"), self.flag_bits
out = sys.stdout.buffer
with zipfile.ZipFile(out, "w") as z:
    z.comment = "exported by a script".encode()
    z.writestr(zipfile.ZipInfo("notes/"), b"")
    z.writestr("notes/stored.md", "存着的\\r\\n".encode(), compress_type=zipfile.ZIP_STORED)
    z.writestr("notes/深/deflated.md", ("压缩过的" * 500).encode(), compress_type=zipfile.ZIP_DEFLATED)
    z.writestr(GbkInfo("旧工具/中文.txt"), "GBK 名字".encode(), compress_type=zipfile.ZIP_DEFLATED)
    z.writestr("img/pic.png", bytes(range(256)) * 40, compress_type=zipfile.ZIP_DEFLATED)
    x, noise = 1, bytearray()
    for _ in range(600_000):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        noise.append((x >> 16) & 255)
    z.writestr("noise.bin", bytes(noise), compress_type=zipfile.ZIP_DEFLATED)
`;

/** The same noise as the script's: it hardly compresses, so inflating it takes many input slices. */
function noise(n: number): Uint8Array {
  const out = new Uint8Array(n);
  for (let i = 0, x = 1; i < n; i++) {
    x = ((Math.imul(x, 1103515245) + 12345) >>> 0) & 0x7fffffff;
    out[i] = (x >>> 16) & 255;
  }
  return out;
}

describe("archives Python writes, read by ours", () => {
  it("reads stored and deflated members with data descriptors, skips the directory, ignores the comment, decodes GBK names", async () => {
    const bytes = new Uint8Array(execFileSync(PYTHON, ["-c", WRITE_WITH_PYTHON], { maxBuffer: 16 << 20 }));
    // The pipe really did make zipfile write data descriptors.
    expect(bytes[6] & 0x08).toBe(0x08);
    const members = await readZip(bytes);
    expect(members.map((m) => m.path)).toEqual([
      "notes/stored.md",
      "notes/深/deflated.md",
      "旧工具/中文.txt",
      "img/pic.png",
      "noise.bin",
    ]);
    expect(Buffer.from(members[4].data).equals(Buffer.from(noise(600_000)))).toBe(true);
    expect(text(members[0].data)).toBe("存着的\r\n");
    expect(text(members[1].data)).toBe("压缩过的".repeat(500));
    expect(text(members[2].data)).toBe("GBK 名字");
    expect([...members[3].data]).toEqual([...Array(40)].flatMap(() => [...Array(256).keys()]));
  });
});
