// Fixtures for the archive's tests: bytes of a written archive, raw records built field by field
// for inputs our writer never makes, and the peers (Python's zipfile, Info-ZIP, bsdtar) run on
// files in a temporary folder.

import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Note } from "../model/records";
import { writeZip, type ZipEntry } from "./zip-writer";

/** Debian's interpreter, which has PyYAML; never whatever python3 comes first on the path. */
export const PYTHON = "/usr/bin/python3";

export const utf8 = (s: string) => new TextEncoder().encode(s);
export const text = (b: Uint8Array) => new TextDecoder().decode(b);

export async function zipBytes(entries: readonly ZipEntry[]): Promise<Uint8Array> {
  return new Uint8Array(await writeZip(entries).arrayBuffer());
}

/** Runs `fn` with a fresh temporary folder, removed afterwards. */
export function withTempDir<T>(fn: (dir: string) => T): T {
  const dir = mkdtempSync(join(tmpdir(), "tb-archive-"));
  try {
    return fn(dir);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** Writes `bytes` to `name` in `dir` and returns the path. */
export function put(dir: string, name: string, bytes: Uint8Array): string {
  const path = join(dir, name);
  writeFileSync(path, bytes);
  return path;
}

/** Runs a Python script with arguments; returns what it prints. Fails the test on a non-zero exit. */
export function python(script: string, args: readonly string[] = [], input?: string): string {
  return execFileSync(PYTHON, ["-c", script, ...args], { encoding: "utf8", input, maxBuffer: 64 * 1024 * 1024 });
}

/** Runs a command; its exit status and output, without throwing. */
export function run(cmd: string, args: readonly string[]): { status: number; out: string } {
  try {
    return { status: 0, out: execFileSync(cmd, args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] }) };
  } catch (err) {
    const e = err as { status?: number; stdout?: string; stderr?: string };
    return { status: e.status ?? -1, out: `${e.stdout ?? ""}${e.stderr ?? ""}` };
  }
}

/** Little-endian record builder for hand-made archives. */
export class Bytes {
  private readonly parts: number[] = [];
  get length(): number {
    return this.parts.length;
  }
  u16(v: number): this {
    this.parts.push(v & 0xff, (v >>> 8) & 0xff);
    return this;
  }
  u32(v: number): this {
    this.parts.push(v & 0xff, (v >>> 8) & 0xff, (v >>> 16) & 0xff, (v >>> 24) & 0xff);
    return this;
  }
  raw(b: Uint8Array | readonly number[]): this {
    for (const x of b) this.parts.push(x);
    return this;
  }
  done(): Uint8Array {
    return Uint8Array.from(this.parts);
  }
}

export interface RawMember {
  name: Uint8Array;
  data: Uint8Array;
  method?: number;
  flags?: number;
  /** Written in the central record; defaults to the data's length. */
  compressedSize?: number;
  /** Overrides the local header offset written in the central record. */
  localOffset?: number;
}

/** An archive built from raw members, with overrides our writer would never produce. */
export function rawZip(
  members: readonly RawMember[],
  opts: { comment?: Uint8Array; count?: number; cdOffset?: number } = {},
): Uint8Array {
  const b = new Bytes();
  const offsets: number[] = [];
  for (const m of members) {
    offsets.push(b.length);
    b.u32(0x04034b50)
      .u16(20)
      .u16(m.flags ?? 0)
      .u16(m.method ?? 0)
      .u16(0)
      .u16(0)
      .u32(0);
    b.u32(m.data.length).u32(m.data.length).u16(m.name.length).u16(0).raw(m.name).raw(m.data);
  }
  const cd = b.length;
  members.forEach((m, i) => {
    b.u32(0x02014b50)
      .u16(20)
      .u16(20)
      .u16(m.flags ?? 0)
      .u16(m.method ?? 0)
      .u16(0)
      .u16(0)
      .u32(0);
    b.u32(m.compressedSize ?? m.data.length)
      .u32(m.data.length)
      .u16(m.name.length)
      .u16(0)
      .u16(0)
      .u16(0)
      .u16(0)
      .u32(0);
    b.u32(m.localOffset ?? offsets[i]).raw(m.name);
  });
  const cdSize = b.length - cd;
  const comment = opts.comment ?? new Uint8Array();
  const count = opts.count ?? members.length;
  b.u32(0x06054b50)
    .u16(0)
    .u16(0)
    .u16(count)
    .u16(count)
    .u32(cdSize)
    .u32(opts.cdOffset ?? cd)
    .u16(comment.length)
    .raw(comment);
  return b.done();
}

/** The message of what `p` rejects with, or null when it resolves. */
export async function rejection(p: Promise<unknown>): Promise<string | null> {
  try {
    await p;
    return null;
  } catch (err) {
    return (err as Error).message;
  }
}

/** A note with every field set, for tests that change a few of them. */
export function note(fields: Partial<Note> = {}): Note {
  return {
    id: "n1",
    folderId: null,
    title: "",
    content: "",
    pinned: false,
    createdAt: Date.UTC(2024, 4, 1, 8, 30),
    updatedAt: Date.UTC(2024, 4, 2, 9, 15, 1, 7),
    deletedAt: null,
    diaryDate: null,
    mood: 0,
    remindAt: null,
    images: [],
    tags: [],
    chars: 0,
    ...fields,
  };
}
