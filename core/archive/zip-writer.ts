// Writes zip archives: stored members, UTF-8 names, MS-DOS times, no directory members, no
// comment, no extra fields, no data descriptors, no ZIP64.

import {
  CENTRAL_HEADER_SIGNATURE,
  CENTRAL_HEADER_SIZE,
  END_RECORD_SIGNATURE,
  END_RECORD_SIZE,
  FLAG_UTF8,
  LOCAL_HEADER_SIGNATURE,
  LOCAL_HEADER_SIZE,
  MAX_WRITE_ENTRIES,
  METHOD_STORED,
  ZIP_TOO_MANY_FILES,
  ZIP_VERSION,
  ZipError,
  crc32,
  dosDateTime,
} from "./zip-format";

/** One member to write. */
export interface ZipEntry {
  /** Segments separated by "/", no leading "/". */
  readonly path: string;
  /** The content, uncompressed. */
  readonly data: Uint8Array;
  /** Modification time in ms; now when absent. */
  readonly mtime?: number;
}

export const ZIP_MIME = "application/zip";
/**
 * Member bytes are moved into a blob once this many have gathered. The blob takes its own copy,
 * so the caller can let go of each member's array: a large export then holds the archive's bytes
 * once (in blobs), never once in arrays and again in the final file.
 */
export const ZIP_CHUNK_BYTES = 4 * 1024 * 1024;

const utf8 = new TextEncoder();

/** The fields local and central headers share, in the same order. */
interface SharedFields {
  readonly time: number;
  readonly date: number;
  readonly crc: number;
  readonly size: number;
  readonly nameLength: number;
}

/** Version needed, flags, method, time, date, CRC, both sizes, name and extra lengths, from `at`. */
function writeShared(view: DataView, at: number, f: SharedFields): void {
  view.setUint16(at, ZIP_VERSION, true);
  view.setUint16(at + 2, FLAG_UTF8, true);
  view.setUint16(at + 4, METHOD_STORED, true);
  view.setUint16(at + 6, f.time, true);
  view.setUint16(at + 8, f.date, true);
  view.setUint32(at + 10, f.crc, true);
  view.setUint32(at + 14, f.size, true);
  view.setUint32(at + 18, f.size, true);
  view.setUint16(at + 22, f.nameLength, true);
  view.setUint16(at + 24, 0, true);
}

/** Builds an archive a member at a time; `finish` gives the file. */
export class ZipWriter {
  private readonly chunks: Blob[] = [];
  private pending: Uint8Array[] = [];
  private pendingBytes = 0;
  private readonly central: Uint8Array[] = [];
  private offset = 0;
  private count = 0;

  /** Appends one member; refuses the one past `MAX_WRITE_ENTRIES`. */
  add(entry: ZipEntry): void {
    if (this.count >= MAX_WRITE_ENTRIES) throw new ZipError(ZIP_TOO_MANY_FILES);
    const name = utf8.encode(entry.path);
    const { time, date } = dosDateTime(entry.mtime ?? Date.now());
    const crc = crc32(entry.data);
    const fields: SharedFields = { time, date, crc, size: entry.data.length, nameLength: name.length };
    const local = new DataView(new ArrayBuffer(LOCAL_HEADER_SIZE));
    local.setUint32(0, LOCAL_HEADER_SIGNATURE, true);
    writeShared(local, 4, fields);

    const record = new Uint8Array(CENTRAL_HEADER_SIZE + name.length);
    const c = new DataView(record.buffer);
    c.setUint32(0, CENTRAL_HEADER_SIGNATURE, true);
    c.setUint16(4, ZIP_VERSION, true);
    writeShared(c, 6, fields);
    // Comment length, disk number, attributes: all zero, as the buffer starts.
    c.setUint32(42, this.offset, true);
    record.set(name, CENTRAL_HEADER_SIZE);
    this.central.push(record);

    this.push(new Uint8Array(local.buffer));
    this.push(name);
    this.push(entry.data);
    this.offset += LOCAL_HEADER_SIZE + name.length + entry.data.length;
    this.count++;
  }

  /** The whole archive: the members, the central directory and the end record. */
  finish(): Blob {
    let centralSize = 0;
    for (const r of this.central) {
      this.push(r);
      centralSize += r.length;
    }
    const end = new DataView(new ArrayBuffer(END_RECORD_SIZE));
    end.setUint32(0, END_RECORD_SIGNATURE, true);
    end.setUint16(8, this.count, true);
    end.setUint16(10, this.count, true);
    end.setUint32(12, centralSize, true);
    end.setUint32(16, this.offset, true);
    this.push(new Uint8Array(end.buffer));
    this.flush();
    return new Blob(this.chunks, { type: ZIP_MIME });
  }

  private push(part: Uint8Array): void {
    this.pending.push(part);
    this.pendingBytes += part.length;
    if (this.pendingBytes >= ZIP_CHUNK_BYTES) this.flush();
  }

  private flush(): void {
    if (this.pending.length === 0) return;
    this.chunks.push(new Blob(this.pending as BlobPart[]));
    this.pending = [];
    this.pendingBytes = 0;
  }
}

/** The archive of `entries`, in their order, as one file of type "application/zip". */
export function writeZip(entries: readonly ZipEntry[]): Blob {
  if (entries.length > MAX_WRITE_ENTRIES) throw new ZipError(ZIP_TOO_MANY_FILES);
  const writer = new ZipWriter();
  for (const e of entries) writer.add(e);
  return writer.finish();
}
