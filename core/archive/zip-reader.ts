// Reads zip archives from bytes in memory. Everything in the input may lie: every offset and size
// is checked against the data before use, members may overlap, and inflating is bounded in total,
// so any input costs at most its own size plus `MAX_INFLATED_BYTES` and ends with a member list or
// one of the archive errors.

import { decodeEntryName } from "./zip-names";
import {
  CENTRAL_HEADER_SIGNATURE,
  CENTRAL_HEADER_SIZE,
  END_RECORD_SIGNATURE,
  END_RECORD_SIZE,
  FLAG_ENCRYPTED,
  LOCAL_HEADER_SIGNATURE,
  LOCAL_HEADER_SIZE,
  MAX_COMMENT_LENGTH,
  MAX_INFLATED_BYTES,
  METHOD_DEFLATED,
  METHOD_STORED,
  ZIP_DAMAGED,
  ZIP_ENCRYPTED,
  ZIP_NOT_A_ZIP,
  ZIP_UNSUPPORTED_METHOD,
  ZipError,
} from "./zip-format";
import { inflateRaw, type InflateBudget } from "./inflate";

/** One member read from an archive. */
export interface ZipMember {
  readonly path: string;
  /** Uncompressed content: a view into the archive for stored members, a new array for inflated ones. */
  readonly data: Uint8Array;
}

/** Position of the end record, nearest to the end first, or -1. */
function findEndRecord(view: DataView): number {
  const last = view.byteLength - END_RECORD_SIZE;
  const first = Math.max(0, last - MAX_COMMENT_LENGTH);
  for (let p = last; p >= first; p--) {
    if (view.getUint32(p, true) === END_RECORD_SIGNATURE) return p;
  }
  return -1;
}

/** The members of the archive in `input`, in central directory order; directory members left out. */
export async function readZip(input: Uint8Array | ArrayBuffer): Promise<ZipMember[]> {
  const bytes = input instanceof Uint8Array ? input : new Uint8Array(input);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const length = bytes.length;
  const end = findEndRecord(view);
  if (end < 0) throw new ZipError(ZIP_NOT_A_ZIP);
  const records = view.getUint16(end + 10, true);
  let pos = view.getUint32(end + 16, true);
  const budget: InflateBudget = { left: MAX_INFLATED_BYTES };
  const members: ZipMember[] = [];
  // Members of a real archive each take their own bytes; together they cannot take more than the
  // archive. Members made to share bytes would multiply a small file into any number of large ones.
  let claimed = 0;

  for (let i = 0; i < records; i++) {
    if (pos + CENTRAL_HEADER_SIZE > length || view.getUint32(pos, true) !== CENTRAL_HEADER_SIGNATURE) {
      throw new ZipError(ZIP_DAMAGED);
    }
    const flags = view.getUint16(pos + 8, true);
    const method = view.getUint16(pos + 10, true);
    const compressedSize = view.getUint32(pos + 20, true);
    const nameLength = view.getUint16(pos + 28, true);
    const extraLength = view.getUint16(pos + 30, true);
    const commentLength = view.getUint16(pos + 32, true);
    const localOffset = view.getUint32(pos + 42, true);
    const nameStart = pos + CENTRAL_HEADER_SIZE;
    // A name that runs past the data is a record outside the data.
    if (nameStart + nameLength > length) throw new ZipError(ZIP_DAMAGED);
    const path = decodeEntryName(bytes.subarray(nameStart, nameStart + nameLength), flags);
    pos = nameStart + nameLength + extraLength + commentLength;
    if (path.endsWith("/")) continue;

    if (localOffset + LOCAL_HEADER_SIZE > length || view.getUint32(localOffset, true) !== LOCAL_HEADER_SIGNATURE) {
      throw new ZipError(ZIP_DAMAGED);
    }
    const dataStart =
      localOffset + LOCAL_HEADER_SIZE + view.getUint16(localOffset + 26, true) + view.getUint16(localOffset + 28, true);
    claimed += LOCAL_HEADER_SIZE + compressedSize;
    if (dataStart + compressedSize > length || claimed > length) throw new ZipError(ZIP_DAMAGED);
    // Encrypted bytes would come out as noise, and a note made of noise is worse than a refusal.
    if (flags & FLAG_ENCRYPTED) throw new ZipError(ZIP_ENCRYPTED);
    const raw = bytes.subarray(dataStart, dataStart + compressedSize);
    if (method === METHOD_STORED) members.push({ path, data: raw });
    else if (method === METHOD_DEFLATED) members.push({ path, data: await inflateRaw(raw, budget) });
    else throw new ZipError(ZIP_UNSUPPORTED_METHOD);
  }
  return members;
}
