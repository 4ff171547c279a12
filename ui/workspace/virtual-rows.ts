// Windowing for long lists: rows of known heights, of which only those on screen are drawn.

/** Start offsets of each row plus the total height at the end (length = heights + 1). */
export function rowOffsets(heights: readonly number[]): Float64Array {
  const out = new Float64Array(heights.length + 1);
  for (let i = 0; i < heights.length; i++) out[i + 1] = out[i] + heights[i];
  return out;
}

/** The first row whose bottom lies below `y`. */
export function rowAt(offsets: Float64Array, y: number): number {
  let lo = 0;
  let hi = offsets.length - 2;
  if (hi < 0) return 0;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (offsets[mid + 1] <= y) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** The rows to draw for a viewport, with some extra above and below for smooth scrolling. */
export function visibleRange(
  offsets: Float64Array,
  top: number,
  height: number,
  overscan = 4,
): { start: number; end: number } {
  const count = offsets.length - 1;
  if (count <= 0) return { start: 0, end: 0 };
  const start = Math.max(0, rowAt(offsets, top) - overscan);
  const end = Math.min(count, rowAt(offsets, top + height) + 1 + overscan);
  return { start, end };
}

/** The scroll position that shows a row with the least movement, or null when it already shows. */
export function scrollToShow(
  offsets: Float64Array,
  row: number,
  top: number,
  height: number,
  margin = 0,
): number | null {
  const a = offsets[row] - margin;
  const b = offsets[row + 1] + margin;
  if (a < top) return Math.max(0, a);
  if (b > top + height) return Math.max(0, b - height);
  return null;
}
