// Identifiers and hashes shared by the whole program. SHA-256 goes through Web Crypto, which
// browsers and Node both provide, so the digests are asynchronous.

/** A random version-4 UUID, lowercase 8-4-4-4-12: ids of notes, folders, images, versions, templates. */
export function newId(): string {
  return crypto.randomUUID().toLowerCase();
}

function toHex(bytes: Uint8Array): string {
  let out = "";
  for (const b of bytes) out += b.toString(16).padStart(2, "0");
  return out;
}

async function sha256(input: string | Uint8Array | ArrayBuffer): Promise<Uint8Array> {
  const data = typeof input === "string" ? new TextEncoder().encode(input) : input;
  return new Uint8Array(await crypto.subtle.digest("SHA-256", data as BufferSource));
}

/** SHA-256 as 64 lowercase hex digits; text is hashed as UTF-8. Image hashes are made this way. */
export async function sha256Hex(input: string | Uint8Array | ArrayBuffer): Promise<string> {
  return toHex(await sha256(input));
}

/** A deterministic UUID (version nibble 5, variant 10) from the SHA-256 of `text`: same text, same id. */
export async function nameUuid(text: string): Promise<string> {
  const b = (await sha256(text)).slice(0, 16);
  b[6] = (b[6] & 0x0f) | 0x50;
  b[8] = (b[8] & 0x3f) | 0x80;
  const h = toHex(b);
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

/** A cheap 32-bit text fingerprint (h = 31·h + code unit, signed wrap) written in decimal. */
export function textHash(text: string): string {
  let h = 0;
  for (let i = 0; i < text.length; i++) h = (Math.imul(31, h) + text.charCodeAt(i)) | 0;
  return String(h);
}
