// Fuzzes the zip reader over mutated real archives (ours, hand-built deflated ones and one written
// by Python's zipfile) and random bytes. Every input must end in a member list or one of the
// archive errors (or the decompressor's own), use memory bounded by its size, and agree with the
// plain model in zip-model.ts. TB_ZIP_FUZZ_RUNS and TB_ZIP_FUZZ_SEED set a long run.
import { execFileSync } from "node:child_process";
import { deflateRawSync } from "node:zlib";
import { beforeAll, expect, it } from "vitest";
import { readZip } from "../../core/archive/zip-reader";
import { writeZip } from "../../core/archive/zip-writer";
import { MAX_INFLATED_BYTES, ZIP_ERRORS, ZipError } from "../../core/archive/zip-format";
import { PYTHON, rawZip, utf8 } from "../../core/archive/test-support";
import { seededRandom } from "../support/seeded-random";
import { modelRead, type Outcome } from "./zip-model";

const RUNS = Number(process.env.TB_ZIP_FUZZ_RUNS ?? 8000);
const SEED = Number(process.env.TB_ZIP_FUZZ_SEED ?? 20_261_224);

const PYTHON_ARCHIVE = `
import sys, zipfile
with zipfile.ZipFile(sys.stdout.buffer, "w") as z:
    z.comment = b"a comment"
    z.writestr(zipfile.ZipInfo("d/"), b"")
    z.writestr("d/a.md", "第一篇\\n" * 20, compress_type=zipfile.ZIP_DEFLATED)
    z.writestr("d/b.txt", b"plain", compress_type=zipfile.ZIP_STORED)
`;

let seeds: Uint8Array[] = [];
beforeAll(async () => {
  const ours = new Uint8Array(
    await writeZip([
      { path: "Tamblor导出 2024-05-01/工作/周报.md", data: utf8('---\ntitle: "周报"\n---\n正文\n') },
      { path: "Tamblor导出 2024-05-01/attachments/x.png", data: Uint8Array.from({ length: 300 }, (_, i) => i & 0xff) },
      { path: "b.md", data: utf8("b") },
    ]).arrayBuffer(),
  );
  const deflated = rawZip([
    { name: utf8("a.md"), data: deflateRawSync(utf8("重复".repeat(200))), method: 8 },
    { name: Uint8Array.from([0xd6, 0xd0, 0x2e, 0x6d, 0x64]), data: deflateRawSync(utf8("x")), method: 8 },
    { name: utf8("dir/"), data: new Uint8Array() },
  ]);
  const python = new Uint8Array(execFileSync(PYTHON, ["-c", PYTHON_ARCHIVE]));
  seeds = [ours, deflated, python];
});

const INTERESTING = [0, 1, 0x7f, 0xff, 0xffff, 0x8000, 0xffffffff, 0x7fffffff, 8, 12, 46, 22, 30];

/** The positions where `sig` (little-endian) occurs in `b`. */
function find(b: Uint8Array, sig: number): number[] {
  const out: number[] = [];
  for (let p = 0; p + 4 <= b.length; p++)
    if ((b[p] | (b[p + 1] << 8) | (b[p + 2] << 16) | (b[p + 3] << 24)) >>> 0 === sig) out.push(p);
  return out;
}

/** One central record written twice and the end record's counts raised: two members on the same bytes. */
function repeatCentralRecord(b: Uint8Array, pick: (n: number) => number): Uint8Array {
  const records = find(b, 0x02014b50);
  const ends = find(b, 0x06054b50);
  if (records.length === 0 || ends.length === 0) return b;
  const at = records[pick(records.length)];
  if (at + 46 > b.length) return b;
  const len = Math.min(b.length - at, 46 + (b[at + 28] | (b[at + 29] << 8)));
  const out = new Uint8Array(b.length + len);
  out.set(b.subarray(0, at + len));
  out.set(b.subarray(at, at + len), at + len);
  out.set(b.subarray(at + len), at + 2 * len);
  const end = ends[ends.length - 1] + (ends[ends.length - 1] > at ? len : 0);
  if (end + 22 <= out.length) {
    for (const f of [8, 10]) {
      const n = (out[end + f] | (out[end + f + 1] << 8)) + 1;
      out[end + f] = n & 0xff;
      out[end + f + 1] = (n >>> 8) & 0xff;
    }
  }
  return out;
}

function mutate(src: Uint8Array, rnd: () => number): Uint8Array {
  const pick = (n: number) => Math.floor(rnd() * n);
  let b: Uint8Array = src.slice();
  for (let k = 1 + pick(4); k > 0; k--) {
    const at = b.length === 0 ? 0 : pick(b.length);
    switch (pick(7)) {
      case 0: // one byte anywhere
        if (b.length) b[at] = pick(256);
        break;
      case 1: {
        // a 16- or 32-bit field set to a value that sits on a boundary
        const v = rnd() < 0.3 ? pick(b.length + 64) : INTERESTING[pick(INTERESTING.length)];
        const width = rnd() < 0.5 ? 2 : 4;
        for (let i = 0; i < width && at + i < b.length; i++) b[at + i] = (v >>> (8 * i)) & 0xff;
        break;
      }
      case 2: // cut short
        b = b.slice(0, at);
        break;
      case 3: {
        // a slice repeated, so records and signatures show up twice
        const len = pick(Math.min(200, b.length - at) + 1);
        const out = new Uint8Array(b.length + len);
        out.set(b.subarray(0, at + len));
        out.set(b.subarray(at, at + len), at + len);
        out.set(b.subarray(at + len), at + 2 * len);
        b = out;
        break;
      }
      case 4: // random bytes in place
        for (let i = pick(16); i > 0 && at + i < b.length; i--) b[at + i] = pick(256);
        break;
      case 5:
        b = repeatCentralRecord(b, pick);
        break;
      default: // a signature planted somewhere
        if (at + 4 <= b.length) b.set([0x50, 0x4b, [1, 3, 5][pick(3)], [2, 4, 6][pick(3)]], at);
    }
  }
  return b;
}

async function readOutcome(b: Uint8Array): Promise<Outcome> {
  try {
    const members = await readZip(b);
    let stored = 0;
    let inflated = 0;
    for (const m of members) {
      if (m.data.buffer === b.buffer) stored += m.data.length;
      else inflated += m.data.length;
    }
    // Bounded memory: views never add up to more than the input, inflating stays in its budget.
    if (stored > b.length || inflated > MAX_INFLATED_BYTES)
      return { error: `unbounded: ${stored} stored, ${inflated} inflated` };
    return { ok: members.map((m) => [m.path, Buffer.from(m.data).toString("hex")]) };
  } catch (err) {
    if (err instanceof ZipError && ZIP_ERRORS.includes(err.message)) return { error: err.message };
    if (String((err as { code?: unknown }).code).startsWith("Z_")) return { error: "inflate" };
    return { error: `unexpected ${String(err)}` };
  }
}

it(`readZip agrees with the model and fails only with archive errors over ${RUNS} inputs (seed ${SEED})`, async () => {
  const rnd = seededRandom(SEED);
  for (let i = 0; i < RUNS; i++) {
    const input =
      rnd() < 0.1
        ? Uint8Array.from({ length: Math.floor(rnd() * 300) }, () => Math.floor(rnd() * 256))
        : mutate(seeds[Math.floor(rnd() * seeds.length)], rnd);
    const got = await readOutcome(input);
    const want = modelRead(input);
    if (JSON.stringify(got) !== JSON.stringify(want)) {
      expect.fail(
        `input ${i} (seed ${SEED}) ${Buffer.from(input).toString("base64")}\nreader: ${JSON.stringify(got).slice(0, 400)}\nmodel:  ${JSON.stringify(want).slice(0, 400)}`,
      );
    }
  }
}, 600_000);
