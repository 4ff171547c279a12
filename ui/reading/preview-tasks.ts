// Which source lines the preview's check boxes stand for. The match is looser than the to-do
// rule (no white space needed after "]", an empty text counts), and a disagreement in number
// disables the boxes rather than tick the wrong line.

import { isFenceLine } from "../../core/text/markdown-lines";

const PREVIEW_TASK_LINE = /^\s*(?:[-*+]|\d+[.)])\s+\[[ xX]\]/;

/** The 0-based task lines of `text`, or null when there are not exactly `boxCount` of them. */
export function previewTaskLines(text: string, boxCount: number): number[] | null {
  const lines: number[] = [];
  let fenced = false;
  text.split("\n").forEach((line, i) => {
    if (isFenceLine(line)) fenced = !fenced;
    else if (!fenced && PREVIEW_TASK_LINE.test(line)) lines.push(i);
  });
  return lines.length === boxCount ? lines : null;
}
