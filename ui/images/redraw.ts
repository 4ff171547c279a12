// The drawing work on pictures, runnable in a worker or in the page: preparing one for storing
// (decode, decide, redraw on a white canvas when needed, encode and hash) and making thumbnails.

import {
  CANNOT_OPEN,
  CANNOT_PROCESS,
  fitWithin,
  firstEncoding,
  IMAGE_JPEG_QUALITY,
  IMAGE_MAX_BYTES,
  IMAGE_MAX_SIDE,
  ImageError,
  keepsAsIs,
  pngNeedsJpeg,
  preferOriginal,
  THUMB_JPEG_QUALITY,
  THUMB_MAX_SIDE,
  TOO_LARGE,
} from "../../core/images/index";
import type { PreparedImage } from "../../core/archive/import";
import { sha256Hex } from "../../core/store/ids";

type Canvas2D = OffscreenCanvasRenderingContext2D | CanvasRenderingContext2D;

interface Surface {
  readonly context: Canvas2D | null;
  encode(type: string, quality?: number): Promise<Blob>;
}

/** A drawing surface: an OffscreenCanvas where there is one, else a page canvas. */
export function surface(w: number, h: number): Surface {
  if (typeof OffscreenCanvas !== "undefined") {
    const c = new OffscreenCanvas(w, h);
    return { context: c.getContext("2d"), encode: (type, quality) => c.convertToBlob({ type, quality }) };
  }
  const c = document.createElement("canvas");
  c.width = w;
  c.height = h;
  return {
    context: c.getContext("2d"),
    encode: (type, quality) =>
      new Promise((resolve, reject) => c.toBlob((b) => (b ? resolve(b) : reject(new Error("encode"))), type, quality)),
  };
}

async function encodeOrFail(s: Surface, type: string, quality?: number): Promise<Blob> {
  try {
    const blob = await s.encode(type, quality);
    // An encoder that cannot make the type hands back PNG instead.
    if (blob.type !== type) throw new Error("wrong type");
    return blob;
  } catch {
    throw new ImageError("decode", CANNOT_PROCESS);
  }
}

async function decode(file: Blob): Promise<ImageBitmap> {
  try {
    return await createImageBitmap(file);
  } catch {
    throw new ImageError("decode", CANNOT_OPEN);
  }
}

/** Prepares one file (its type already checked to be a picture's). */
export async function redraw(file: Blob): Promise<PreparedImage> {
  const facts = { type: file.type, bytes: file.size };
  const bitmap = await decode(file);
  let out: { file: Blob; w: number; h: number };
  try {
    const size = { w: bitmap.width, h: bitmap.height };
    if (keepsAsIs(facts, size)) out = { file, ...size };
    else {
      const fit = fitWithin(size, IMAGE_MAX_SIDE);
      const s = surface(fit.w, fit.h);
      if (!s.context) throw new ImageError("decode", CANNOT_PROCESS);
      s.context.fillStyle = "#fff"; // transparent parts become white
      s.context.fillRect(0, 0, fit.w, fit.h);
      s.context.drawImage(bitmap, 0, 0, fit.w, fit.h);
      const first = firstEncoding(facts);
      let encoded = await encodeOrFail(s, first, first === "image/jpeg" ? IMAGE_JPEG_QUALITY : undefined);
      if (first === "image/png" && pngNeedsJpeg(encoded.size))
        encoded = await encodeOrFail(s, "image/jpeg", IMAGE_JPEG_QUALITY);
      out = preferOriginal(facts, encoded.size, fit.scaled) ? { file, ...size } : { file: encoded, w: fit.w, h: fit.h };
    }
  } finally {
    bitmap.close();
  }
  if (out.file.size > IMAGE_MAX_BYTES) throw new ImageError("too_large", TOO_LARGE);
  return { ...out, hash: await sha256Hex(new Uint8Array(await out.file.arrayBuffer())) };
}

/** A small JPEG of the picture, not filled first; throws when it cannot be made. */
export async function thumbnail(data: Blob): Promise<Blob> {
  const bitmap = await createImageBitmap(data);
  try {
    const fit = fitWithin({ w: bitmap.width, h: bitmap.height }, THUMB_MAX_SIDE);
    const s = surface(fit.w, fit.h);
    if (!s.context) throw new Error("no context");
    s.context.drawImage(bitmap, 0, 0, fit.w, fit.h);
    const out = await s.encode("image/jpeg", THUMB_JPEG_QUALITY);
    if (out.type !== "image/jpeg") throw new Error("no JPEG encoder");
    return out;
  } finally {
    bitmap.close();
  }
}
