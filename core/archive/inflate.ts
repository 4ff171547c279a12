// Raw DEFLATE through the platform's decompression stream, fed in small slices and stopped as soon
// as the archive's inflating budget is spent: a bomb is cut off after the budget, not after it has
// filled the memory.

import { ZIP_NO_INFLATE, ZIP_TOO_LARGE, ZipError } from "./zip-format";

/** Bytes of compressed input handed to the decompressor at a time; deflate gives at most about 1,032 times as much. */
export const INFLATE_FEED_BYTES = 64 * 1024;

/** What is left of the bytes that inflating may still produce for one archive. */
export interface InflateBudget {
  left: number;
}

function decompressor(): DecompressionStream {
  try {
    return new DecompressionStream("deflate-raw");
  } catch {
    // No stream at all, or one that knows only the wrapped formats.
    throw new ZipError(ZIP_NO_INFLATE);
  }
}

async function feed(writer: WritableStreamDefaultWriter<BufferSource>, data: Uint8Array): Promise<void> {
  for (let at = 0; at < data.length; at += INFLATE_FEED_BYTES) {
    await writer.write(data.subarray(at, at + INFLATE_FEED_BYTES) as Uint8Array<ArrayBuffer>);
  }
  await writer.close();
}

/** The inflated bytes of `data`; the platform's own error when the data is corrupt. */
export async function inflateRaw(data: Uint8Array, budget: InflateBudget): Promise<Uint8Array> {
  const stream = decompressor();
  const writer = stream.writable.getWriter();
  const reader = stream.readable.getReader();
  // A corrupt stream fails both sides; the reader reports it, so the writer's failure is dropped.
  const fed = feed(writer, data).catch(() => undefined);
  const parts: Uint8Array[] = [];
  let total = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      total += value.length;
      if (total > budget.left) throw new ZipError(ZIP_TOO_LARGE);
      parts.push(value);
    }
  } catch (err) {
    await reader.cancel().catch(() => undefined);
    await fed;
    throw err;
  }
  await fed;
  budget.left -= total;
  if (parts.length === 1) return parts[0];
  const out = new Uint8Array(total);
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}
