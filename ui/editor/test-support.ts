// What the editor's randomised tests share.

/** A seeded pseudo-random sequence in [0, 1), so that a failing case replays. */
export function random(seed: number): () => number {
  return () => {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    return seed / 0x7fffffff;
  };
}
