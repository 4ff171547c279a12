// Shortest edit script between two integer sequences (greedy Myers), with a shared work budget
// and a slide rule that moves each pure insertion or deletion to the most readable place.

/** One difference region: a[aStart, aEnd) is replaced by b[bStart, bEnd). */
export interface Hunk {
  readonly aStart: number;
  readonly aEnd: number;
  readonly bStart: number;
  readonly bEnd: number;
}

/** A work counter shared by the diffs given it; a diff gives up once it is below zero. */
export interface WorkBudget {
  remaining: number;
}

/** Most edits allowed between the differing middles of two sequences. */
export const MAX_DIFF_EDITS = 2000;
/** Work budget of the version history's line diff. */
export const HISTORY_DIFF_BUDGET = 4_000_000;

type Sequence = ArrayLike<number>;
const NEVER = (_: number) => false;

interface MutableHunk {
  aStart: number;
  aEnd: number;
  bStart: number;
  bEnd: number;
}

/**
 * Gives equal strings equal integers across all the sequences, so that the diff compares
 * integers and every string is compared only once.
 */
export function internSequences(seqs: readonly (readonly string[])[]): Int32Array[] {
  const ids = new Map<string, number>();
  return seqs.map((seq) => {
    const out = new Int32Array(seq.length);
    for (let i = 0; i < seq.length; i++) {
      let id = ids.get(seq[i]);
      if (id === undefined) ids.set(seq[i], (id = ids.size));
      out[i] = id;
    }
    return out;
  });
}

/**
 * The hunks that turn a into b, in order and not overlapping, or null when the difference
 * needs more than MAX_DIFF_EDITS edits or more work than the budget allows.
 * `isBreak` marks line-break elements, which pure insertions and deletions prefer to end on.
 */
export function diffSequences(
  a: Sequence,
  b: Sequence,
  budget: WorkBudget,
  isBreak: (element: number) => boolean = NEVER,
): Hunk[] | null {
  return diffWithin(a, b, { aStart: 0, aEnd: a.length, bStart: 0, bEnd: b.length }, budget, isBreak);
}

/**
 * The hunks that turn a[aStart, aEnd) into b[bStart, bEnd), in the sequences' own indices.
 * Hunks slide only inside the region, but the slide rule sees the elements around it, so that a
 * region that starts mid-line does not count as a line start.
 */
export function diffWithin(
  a: Sequence,
  b: Sequence,
  region: Hunk,
  budget: WorkBudget,
  isBreak: (element: number) => boolean = NEVER,
): Hunk[] | null {
  const { aStart, aEnd, bStart, bEnd } = region;
  let p = 0;
  const minLen = Math.min(aEnd - aStart, bEnd - bStart);
  while (p < minLen && a[aStart + p] === b[bStart + p]) p++;
  let s = 0;
  while (s < minLen - p && a[aEnd - 1 - s] === b[bEnd - 1 - s]) s++;
  const pa = aStart + p;
  const pb = bStart + p;
  const n = aEnd - aStart - p - s;
  const m = bEnd - bStart - p - s;

  if (n === 0 && m === 0) return [];
  let hunks: MutableHunk[];
  if (n === 0) hunks = [{ aStart: pa, aEnd: pa, bStart: pb, bEnd: pb + m }];
  else if (m === 0) hunks = [{ aStart: pa, aEnd: pa + n, bStart: pb, bEnd: pb }];
  else {
    const middle = myers(a, b, pa, pb, n, m, budget);
    if (middle === null) return null;
    hunks = middle;
  }
  slideHunks(hunks, a, b, region, isBreak);
  return hunks;
}

/** Greedy forward Myers over a[pa, pa+n) and b[pb, pb+m); hunks come back in absolute indices. */
function myers(
  a: Sequence,
  b: Sequence,
  pa: number,
  pb: number,
  n: number,
  m: number,
  budget: WorkBudget,
): MutableHunk[] | null {
  const cap = Math.min(n + m, MAX_DIFF_EDITS);
  const offset = cap + 1;
  const v = new Int32Array(2 * cap + 3);
  // rounds[d] holds v[-d..d] as it stood after round d, for the trace back.
  const rounds: Int32Array[] = [];
  for (let d = 0; d <= cap; d++) {
    for (let k = -d; k <= d; k += 2) {
      let x =
        k === -d || (k !== d && v[offset + k - 1] < v[offset + k + 1]) ? v[offset + k + 1] : v[offset + k - 1] + 1;
      let y = x - k;
      const start = x;
      while (x < n && y < m && a[pa + x] === b[pb + y]) {
        x++;
        y++;
      }
      v[offset + k] = x;
      budget.remaining -= x - start + 1;
      if (x >= n && y >= m) {
        rounds.push(v.slice(offset - d, offset + d + 1));
        return traceBack(rounds, pa, pb, n, m);
      }
    }
    rounds.push(v.slice(offset - d, offset + d + 1));
    if (budget.remaining < 0) return null;
  }
  return null;
}

function traceBack(rounds: Int32Array[], pa: number, pb: number, n: number, m: number): MutableHunk[] {
  // Steps are collected from the end backwards, then joined into hunks front to back.
  const steps: Array<[number, number, boolean]> = []; // [x, y, isInsertion] before the step
  let x = n;
  let y = m;
  for (let d = rounds.length - 1; d > 0; d--) {
    const prev = rounds[d - 1];
    const at = (k: number) => prev[k + d - 1];
    const k = x - y;
    const down = k === -d || (k !== d && at(k - 1) < at(k + 1));
    const prevK = down ? k + 1 : k - 1;
    const px = at(prevK);
    const py = px - prevK;
    steps.push([px, py, down]);
    x = px;
    y = py;
  }
  const hunks: MutableHunk[] = [];
  for (let i = steps.length - 1; i >= 0; i--) {
    const [sx, sy, insertion] = steps[i];
    const aS = pa + sx;
    const bS = pb + sy;
    const last = hunks[hunks.length - 1];
    if (last && last.aEnd === aS && last.bEnd === bS) {
      if (insertion) last.bEnd++;
      else last.aEnd++;
    } else {
      hunks.push({ aStart: aS, aEnd: insertion ? aS : aS + 1, bStart: bS, bEnd: insertion ? bS + 1 : bS });
    }
  }
  return hunks;
}

/** Slides each pure deletion (in a) and pure insertion (in b) to its best-scoring place in the region. */
function slideHunks(
  hunks: MutableHunk[],
  a: Sequence,
  b: Sequence,
  region: Hunk,
  isBreak: (e: number) => boolean,
): void {
  for (let i = 0; i < hunks.length; i++) {
    const h = hunks[i];
    const inA = h.bStart === h.bEnd;
    if (!inA && h.aStart !== h.aEnd) continue;
    const u = inA ? a : b;
    const d = inA ? h.aStart : h.bStart;
    const f = inA ? h.aEnd : h.bEnd;
    const prevEnd = i > 0 ? (inA ? hunks[i - 1].aEnd : hunks[i - 1].bEnd) : inA ? region.aStart : region.bStart;
    const nextStart =
      i + 1 < hunks.length ? (inA ? hunks[i + 1].aStart : hunks[i + 1].bStart) : inA ? region.aEnd : region.bEnd;
    let back = 0;
    while (d - back - 1 >= prevEnd && u[d - back - 1] === u[f - back - 1]) back++;
    let fwd = 0;
    while (f + fwd < nextStart && u[d + fwd] === u[f + fwd]) fwd++;
    if (back === 0 && fwd === 0) continue;
    let best = -back;
    let bestScore = -1;
    for (let o = -back; o <= fwd; o++) {
      const start = d + o;
      const score = (start === 0 || isBreak(u[start - 1]) ? 2 : 0) + (isBreak(u[f + o - 1]) ? 1 : 0);
      // Strictly greater: ties keep the leftmost placement.
      if (score > bestScore) {
        bestScore = score;
        best = o;
      }
    }
    h.aStart += best;
    h.aEnd += best;
    h.bStart += best;
    h.bEnd += best;
  }
}
