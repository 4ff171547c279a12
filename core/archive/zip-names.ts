// Member names: UTF-8 whenever the bytes are valid UTF-8; otherwise the flag decides between
// UTF-8 with replacement characters and GBK, the legacy encoding of Chinese archive tools.

import { FLAG_UTF8 } from "./zip-format";

const strictUtf8 = new TextDecoder("utf-8", { fatal: true });
const looseUtf8 = new TextDecoder("utf-8");
let gbk: TextDecoder | null | undefined;

function gbkDecoder(): TextDecoder | null {
  if (gbk === undefined) {
    try {
      gbk = new TextDecoder("gbk");
    } catch {
      // A platform without the legacy decoders: such names still read, with replacement characters.
      gbk = null;
    }
  }
  return gbk;
}

/** The text of a member name given its bytes and general purpose flags. */
export function decodeEntryName(bytes: Uint8Array, flags: number): string {
  try {
    return strictUtf8.decode(bytes);
  } catch {
    if (flags & FLAG_UTF8) return looseUtf8.decode(bytes);
    return (gbkDecoder() ?? looseUtf8).decode(bytes);
  }
}
