// A map from hash to a made address, keeping the newest entries in insertion order and letting
// go of the oldest (through `release`) once it holds more than its limit.

/** Entries kept by each picture address cache. */
export const ADDRESS_CACHE_ENTRIES = 300;

export class AddressCache {
  private readonly entries = new Map<string, string>();

  constructor(
    private readonly release: (address: string) => void,
    private readonly limit = ADDRESS_CACHE_ENTRIES,
  ) {}

  get(hash: string): string | undefined {
    return this.entries.get(hash);
  }

  get size(): number {
    return this.entries.size;
  }

  /** Stores an address; an address already held for the hash is released and replaced. */
  set(hash: string, address: string): void {
    const old = this.entries.get(hash);
    if (old !== undefined && old !== address) this.release(old);
    this.entries.delete(hash);
    this.entries.set(hash, address);
    while (this.entries.size > this.limit) {
      const [oldest, oldAddress] = this.entries.entries().next().value as [string, string];
      this.entries.delete(oldest);
      this.release(oldAddress);
    }
  }
}
