// Addresses of stored pictures, full size and thumbnails, each made once per hash and page and
// kept in a 300-entry cache that releases the oldest object address. A hash always names the
// same bytes, so nothing is ever invalidated.

import { AddressCache, fitWithin, THUMB_JPEG_QUALITY, THUMB_MAX_SIDE, type BlobRecord, type Repo } from "../../core/index";
import { surface } from "./redraw";

const release = (address: string) => URL.revokeObjectURL(address);
const full = new AddressCache(release);
const thumbs = new AddressCache(release);
// One making per hash at a time, however many views ask.
const fullMaking = new Map<string, Promise<string | null>>();
const thumbMaking = new Map<string, Promise<string | null>>();

function once(making: Map<string, Promise<string | null>>, hash: string, make: () => Promise<string | null>): Promise<string | null> {
  let p = making.get(hash);
  if (!p) {
    p = make().finally(() => making.delete(hash));
    making.set(hash, p);
  }
  return p;
}

/** A cached full-size address, without reading anything. */
export function cachedImageUrl(hash: string): string | null {
  return full.get(hash) ?? null;
}

/** A full-size address, or null when the blob is not stored. */
export function imageUrl(repo: Repo, hash: string): Promise<string | null> {
  const hit = full.get(hash);
  if (hit) return Promise.resolve(hit);
  return once(fullMaking, hash, async () => {
    const blob = await repo.getBlob(hash);
    if (!blob) return null;
    const address = URL.createObjectURL(blobOf(blob));
    full.set(hash, address);
    return address;
  });
}

async function makeThumbnail(data: Blob): Promise<Blob> {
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

/** A thumbnail address, or null when the blob is not stored; the full picture when no thumbnail can be made. */
export function thumbnailUrl(repo: Repo, hash: string): Promise<string | null> {
  const hit = thumbs.get(hash);
  if (hit) return Promise.resolve(hit);
  return once(thumbMaking, hash, async () => {
    const blob = await repo.getBlob(hash);
    if (!blob) return null;
    let thumb: Blob;
    try {
      thumb = await makeThumbnail(blobOf(blob));
    } catch {
      return imageUrl(repo, hash);
    }
    const address = URL.createObjectURL(thumb);
    thumbs.set(hash, address);
    return address;
  });
}

// Stored bytes always sit in a plain ArrayBuffer (IndexedDB gives back copies).
function blobOf(record: BlobRecord): Blob {
  return new Blob([record.data as Uint8Array<ArrayBuffer>], { type: record.mime });
}
