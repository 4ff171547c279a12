import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { BlobRecord, Repo } from "../../core/index";

// The caches live as long as the page: each test loads the module afresh.
async function load() {
  vi.resetModules();
  return import("./addresses");
}

function fakeRepo(hashes: Iterable<string>) {
  const blobs = new Map<string, BlobRecord>();
  const add = (hash: string) => blobs.set(hash, { hash, mime: "image/png", data: new Uint8Array([1, 2, 3]), size: 3 });
  for (const h of hashes) add(h);
  const getBlob = vi.fn(async (hash: string) => blobs.get(hash));
  return { repo: { getBlob } as unknown as Repo, getBlob, add };
}

let made: string[];
let revoked: string[];
beforeEach(() => {
  made = [];
  revoked = [];
  vi.spyOn(URL, "createObjectURL").mockImplementation(() => {
    made.push(`blob:test/${made.length}`);
    return made[made.length - 1];
  });
  vi.spyOn(URL, "revokeObjectURL").mockImplementation((a: string) => void revoked.push(a));
});
afterEach(() => vi.restoreAllMocks());

describe("picture addresses", () => {
  it("keeps 300 full-size addresses and revokes the oldest as new ones come", async () => {
    const { imageUrl } = await load();
    const hashes = Array.from({ length: 302 }, (_, i) => `h${i}`);
    const { repo, getBlob } = fakeRepo(hashes);
    for (const h of hashes) await imageUrl(repo, h);
    expect(revoked).toEqual(["blob:test/0", "blob:test/1"]);
    // A kept address is answered without reading; an evicted one is made again.
    expect(await imageUrl(repo, "h2")).toBe("blob:test/2");
    expect(getBlob).toHaveBeenCalledTimes(302);
    expect(await imageUrl(repo, "h0")).toBe("blob:test/302");
    expect(revoked).toEqual(["blob:test/0", "blob:test/1", "blob:test/2"]);
  });

  it("makes one address for callers that ask at once, and caches nothing for a missing blob", async () => {
    const { imageUrl } = await load();
    const { repo, getBlob, add } = fakeRepo(["a"]);
    const [x, y] = await Promise.all([imageUrl(repo, "a"), imageUrl(repo, "a")]);
    expect([x, y, getBlob.mock.calls.length]).toEqual(["blob:test/0", "blob:test/0", 1]);
    expect(await imageUrl(repo, "late")).toBeNull();
    add("late"); // arrives by sync
    expect(await imageUrl(repo, "late")).toBe("blob:test/1");
  });

  it("falls back to the full picture when no thumbnail can be made, without a second address", async () => {
    const { imageUrl, thumbnailUrl } = await load();
    const { repo } = fakeRepo(["a"]);
    // No decoder here, so the thumbnail cannot be drawn.
    expect(await thumbnailUrl(repo, "a")).toBe("blob:test/0");
    expect(await thumbnailUrl(repo, "a")).toBe("blob:test/0");
    expect(await imageUrl(repo, "a")).toBe("blob:test/0");
    expect(await thumbnailUrl(repo, "gone")).toBeNull();
    expect([made.length, revoked]).toEqual([1, []]);
  });
});
