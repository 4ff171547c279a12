// Addresses of stored pictures, full size and thumbnails, each made once per hash and page and
// kept in a 300-entry cache that releases the oldest object address. A hash always names the
// same bytes, so nothing is ever invalidated.

import { AddressCache, type BlobRecord, type Repo } from "../../core/index";
import { inWorker } from "./worker-client";

const release = (address: string) => URL.revokeObjectURL(address);

/** One cache with the makings in flight, so a hash is made once however many views ask. */
class Addresses {
  private readonly cache = new AddressCache(release);
  private readonly making = new Map<string, Promise<string | null>>();

  /** The cached address, or `make`'s new one (cached unless null or `keep` is false). */
  get(hash: string, make: () => Promise<{ address: string | null; keep: boolean }>): Promise<string | null> {
    const hit = this.cache.get(hash);
    if (hit) return Promise.resolve(hit);
    let p = this.making.get(hash);
    if (!p) {
      p = make()
        .then(({ address, keep }) => {
          if (address !== null && keep) this.cache.set(hash, address);
          return address;
        })
        .finally(() => this.making.delete(hash));
      this.making.set(hash, p);
    }
    return p;
  }
}

const full = new Addresses();
const thumbs = new Addresses();

/** A full-size address, or null when the blob is not stored. */
export function imageUrl(repo: Repo, hash: string): Promise<string | null> {
  return full.get(hash, async () => {
    const blob = await repo.getBlob(hash);
    return { address: blob ? URL.createObjectURL(blobOf(blob)) : null, keep: true };
  });
}

/** A thumbnail address, or null when the blob is not stored; the full picture when no thumbnail can be made. */
export function thumbnailUrl(repo: Repo, hash: string): Promise<string | null> {
  return thumbs.get(hash, async () => {
    const blob = await repo.getBlob(hash);
    if (!blob) return { address: null, keep: false };
    try {
      return { address: URL.createObjectURL(await inWorker("thumbnail", blobOf(blob))), keep: true };
    } catch {
      // The full picture is cached in its own cache, not twice.
      return { address: await imageUrl(repo, hash), keep: false };
    }
  });
}

// Stored bytes always sit in a plain ArrayBuffer (IndexedDB gives back copies).
function blobOf(record: BlobRecord): Blob {
  return new Blob([record.data as Uint8Array<ArrayBuffer>], { type: record.mime });
}
