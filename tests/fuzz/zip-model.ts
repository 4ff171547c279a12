// A second, deliberately plain reading of the zip subset the reader accepts, written from the
// rules rather than from the reader: the fuzzer compares the two on every input.
import { inflateRawSync } from "node:zlib";
import { decodeEntryName } from "../../core/archive/zip-names";
import {
  MAX_INFLATED_BYTES,
  ZIP_DAMAGED,
  ZIP_ENCRYPTED,
  ZIP_NOT_A_ZIP,
  ZIP_TOO_LARGE,
  ZIP_UNSUPPORTED_METHOD,
} from "../../core/archive/zip-format";

/** Either the members (path and hex of the data) or the failure: an archive message, or "inflate" for the decompressor's own. */
export type Outcome = { ok: [string, string][] } | { error: string };

class Stop extends Error {}

export function modelRead(b: Uint8Array): Outcome {
  const n = b.length;
  const u16 = (p: number) => b[p] + b[p + 1] * 256;
  const u32 = (p: number) => u16(p) + u16(p + 2) * 65536;
  const fail = (m: string): never => {
    throw new Stop(m);
  };
  try {
    let end = -1;
    for (let p = n - 22; p >= 0 && p >= n - 22 - 65535; p--) {
      if (u32(p) === 0x06054b50) {
        end = p;
        break;
      }
    }
    if (end < 0) fail(ZIP_NOT_A_ZIP);
    let pos = u32(end + 16);
    let left = MAX_INFLATED_BYTES;
    let claimed = 0;
    const out: [string, string][] = [];
    for (let i = 0; i < u16(end + 10); i++) {
      if (pos + 46 > n || u32(pos) !== 0x02014b50) fail(ZIP_DAMAGED);
      const nameLen = u16(pos + 28);
      if (pos + 46 + nameLen > n) fail(ZIP_DAMAGED);
      const flags = u16(pos + 8);
      const method = u16(pos + 10);
      const size = u32(pos + 20);
      const local = u32(pos + 42);
      const name = decodeEntryName(b.slice(pos + 46, pos + 46 + nameLen), flags);
      pos += 46 + nameLen + u16(pos + 30) + u16(pos + 32);
      if (name.endsWith("/")) continue;
      if (local + 30 > n || u32(local) !== 0x04034b50) fail(ZIP_DAMAGED);
      const start = local + 30 + u16(local + 26) + u16(local + 28);
      claimed += 30 + size;
      if (start + size > n || claimed > n) fail(ZIP_DAMAGED);
      if (flags & 1) fail(ZIP_ENCRYPTED);
      const raw = b.slice(start, start + size);
      if (method === 0) out.push([name, Buffer.from(raw).toString("hex")]);
      else if (method === 8) {
        let data: Buffer;
        try {
          data = inflateRawSync(raw, { maxOutputLength: left + 1 });
        } catch (err) {
          if ((err as { code?: string }).code === "ERR_BUFFER_TOO_LARGE") fail(ZIP_TOO_LARGE);
          fail("inflate");
        }
        if (data!.length > left) fail(ZIP_TOO_LARGE);
        left -= data!.length;
        out.push([name, data!.toString("hex")]);
      } else fail(ZIP_UNSUPPORTED_METHOD);
    }
    return { ok: out };
  } catch (err) {
    if (err instanceof Stop) return { error: err.message };
    throw err;
  }
}
