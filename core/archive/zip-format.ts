// The subset of the zip format this program writes and accepts: record signatures and sizes,
// the limits, the messages of its errors, CRC-32 and MS-DOS times. No I/O here.

export const LOCAL_HEADER_SIGNATURE = 0x04034b50;
export const CENTRAL_HEADER_SIGNATURE = 0x02014b50;
export const END_RECORD_SIGNATURE = 0x06054b50;
export const LOCAL_HEADER_SIZE = 30;
export const CENTRAL_HEADER_SIZE = 46;
export const END_RECORD_SIZE = 22;
/** "Version needed" and "version made by": 2.0, the level of stored and deflated members. */
export const ZIP_VERSION = 20;
/** General purpose flag bit 11: the name is UTF-8. */
export const FLAG_UTF8 = 0x0800;
/** General purpose flag bit 0: the member is encrypted. */
export const FLAG_ENCRYPTED = 0x0001;
export const METHOD_STORED = 0;
export const METHOD_DEFLATED = 8;
/** The largest archive comment, so the furthest the end record can sit from the end. */
export const MAX_COMMENT_LENGTH = 65_535;
/** Most members one archive may be written with (kept below the 16-bit count on purpose). */
export const MAX_WRITE_ENTRIES = 65_000;
/**
 * Most bytes that inflating the members of one archive may give in all. Members may share or
 * overlap their compressed bytes, so without a bound a small file could ask for any amount.
 */
export const MAX_INFLATED_BYTES = 512 * 1024 * 1024;
/** MS-DOS dates start in 1980; earlier years are written as 1980. */
export const DOS_EPOCH_YEAR = 1980;

export const ZIP_TOO_MANY_FILES = "文件太多，没法打成一个压缩包";
export const ZIP_NOT_A_ZIP = "这不是有效的 zip 文件";
export const ZIP_DAMAGED = "zip 文件已损坏";
export const ZIP_UNSUPPORTED_METHOD = "zip 里有不支持的压缩方式";
export const ZIP_NO_INFLATE = "这个浏览器不能解压 zip 里压缩过的文件";
export const ZIP_ENCRYPTED = "zip 里有加密的文件，没法打开";
export const ZIP_TOO_LARGE = "zip 里的文件解压后太大了";

/** Every message the reader and writer throw with; anything else comes from the platform's inflater. */
export const ZIP_ERRORS: readonly string[] = [
  ZIP_TOO_MANY_FILES,
  ZIP_NOT_A_ZIP,
  ZIP_DAMAGED,
  ZIP_UNSUPPORTED_METHOD,
  ZIP_NO_INFLATE,
  ZIP_ENCRYPTED,
  ZIP_TOO_LARGE,
];

let crcTable: Uint32Array | null = null;

/** The reflected CRC-32 table (polynomial 0xEDB88320), built once per process. */
function table(): Uint32Array {
  if (crcTable) return crcTable;
  crcTable = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    crcTable[n] = c >>> 0;
  }
  return crcTable;
}

/** The CRC-32 zip uses, over `data`. */
export function crc32(data: Uint8Array): number {
  const t = table();
  let c = 0xffffffff;
  for (let i = 0; i < data.length; i++) c = t[(c ^ data[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

/** MS-DOS time and date words of `t` in local time: two-second steps, years from 1980. */
export function dosDateTime(t: number): { time: number; date: number } {
  const d = new Date(t);
  const time = d.getHours() * 2048 + d.getMinutes() * 32 + Math.floor(d.getSeconds() / 2);
  const year = Math.max(DOS_EPOCH_YEAR, d.getFullYear());
  const date = (year - DOS_EPOCH_YEAR) * 512 + (d.getMonth() + 1) * 32 + d.getDate();
  return { time: time & 0xffff, date: date & 0xffff };
}

/** An error of the reader or writer; its message is shown to the user as it is. */
export class ZipError extends Error {
  override name = "ZipError";
}
