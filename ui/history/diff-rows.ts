// The rows of a version's line difference against the current text: what goes and what comes
// back on a restore, with two lines of context and the rest folded into "n 行没有变化".

import { diffSequences, HISTORY_DIFF_BUDGET, internSequences } from "../../core";

export type RowKind = "same" | "del" | "add" | "skip";

export interface DiffRow {
  readonly kind: RowKind;
  readonly text: string;
}

/** Unchanged lines kept on each side of a change. */
export const CONTEXT_LINES = 2;

/** The rows from `current` to `version`, or null when the difference was too costly to find. */
export function lineDiffRows(current: string, version: string): DiffRow[] | null {
  const a = current.split("\n");
  const b = version.split("\n");
  const [ia, ib] = internSequences([a, b]);
  const hunks = diffSequences(ia, ib, { remaining: HISTORY_DIFF_BUDGET });
  if (hunks === null) return null;
  const rows: DiffRow[] = [];
  let at = 0;
  for (const h of hunks) {
    for (; at < h.aStart; at++) rows.push({ kind: "same", text: a[at] });
    for (let i = h.aStart; i < h.aEnd; i++) rows.push({ kind: "del", text: a[i] });
    for (let i = h.bStart; i < h.bEnd; i++) rows.push({ kind: "add", text: b[i] });
    at = h.aEnd;
  }
  for (; at < a.length; at++) rows.push({ kind: "same", text: a[at] });
  return foldUnchanged(rows);
}

/** Keeps rows near a change; each other run of unchanged rows becomes one skip row. */
function foldUnchanged(rows: readonly DiffRow[]): DiffRow[] {
  const near = new Uint8Array(rows.length);
  rows.forEach((r, i) => {
    if (r.kind === "same") return;
    for (let j = Math.max(0, i - CONTEXT_LINES); j <= Math.min(rows.length - 1, i + CONTEXT_LINES); j++) near[j] = 1;
  });
  const out: DiffRow[] = [];
  let run = 0;
  const endRun = () => {
    if (run > 0) out.push({ kind: "skip", text: `${run} 行没有变化` });
    run = 0;
  };
  rows.forEach((r, i) => {
    if (near[i]) {
      endRun();
      out.push(r);
    } else run++;
  });
  endRun();
  return out;
}
