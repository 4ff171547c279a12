// Tasks: list items with a check box inside a note's text. They make up the to-do view and the
// open-task count, and can be ticked from outside the note.

import type { Note } from "../model/records";

/** One task of a note: its 0-based line, whether it is ticked, and its trimmed text. */
export interface TaskItem {
  readonly line: number;
  readonly done: boolean;
  readonly text: string;
}

/**
 * A task line: prefix (indent, list marker, white space, "["), state, close ("]" and white space)
 * and the rest of the line. The text is read to the end of the line, carriage return included,
 * so that rebuilding a line gives it back exactly.
 */
export const TASK_LINE = /^(\s*(?:[-*+]|\d+[.)])\s+\[)([ xX])(\]\s+)([^\n]*)$/;

/** The tasks of a note's content, in line order; lines inside fenced blocks are never tasks. */
export function extractTasks(content: string): TaskItem[] {
  const tasks: TaskItem[] = [];
  if (typeof content !== "string") return tasks;
  startScan();
  let line = 0;
  let newline = content.indexOf("\n");
  for (let close = content.indexOf("]", 2); close >= 0; close = content.indexOf("]", close + 1)) {
    const state = content.charCodeAt(close - 1);
    if (content.charCodeAt(close - 2) !== OPEN_BRACKET || (state !== SPACE && state !== LOWER_X && state !== UPPER_X)) {
      continue;
    }
    const start = taskLineStart(content, close);
    if (start < 0) continue;
    while (newline >= 0 && newline < start) {
      line++;
      newline = content.indexOf("\n", newline + 1);
    }
    const end = newline < 0 ? content.length : newline;
    tasks.push({ line, done: state !== SPACE, text: content.slice(close + 1, end).trim() });
    // A line holds at most one task: go on after it.
    if (newline < 0) break;
    close = newline;
  }
  return tasks;
}

/** The number of open tasks of a content: the tasks of `extractTasks` that are not done. */
export function countOpenTasks(content: string): number {
  if (typeof content !== "string") return 0;
  startScan();
  let open = 0;
  for (let close = content.indexOf("]", 2); close >= 0; close = content.indexOf("]", close + 1)) {
    if (
      content.charCodeAt(close - 1) === SPACE &&
      content.charCodeAt(close - 2) === OPEN_BRACKET &&
      taskLineStart(content, close) >= 0
    ) {
      open++;
    }
  }
  return open;
}

// Both scans run over every note of the notebook, so they never walk the lines: the native
// search jumps from one "]" to the next, and only a "]" that closes a box is looked at further,
// from its line's start to its end. Fence lines are found by searching too, and only as far as
// the task lines reach. Each fence line switches the state whatever its kind, so only how many
// of them lie before a task line matters. The state of the scan in progress (scans never nest):

/** Start of the next "```" or "~~~" not yet counted; -1 when there is none. */
let nextFence = 0;
let inFence = false;
const NOT_SEARCHED = -2;
const FENCE_MARK = /```|~~~/g;

function startScan(): void {
  nextFence = NOT_SEARCHED;
  inFence = false;
}

function findFence(content: string, from: number): number {
  FENCE_MARK.lastIndex = from;
  return FENCE_MARK.test(content) ? FENCE_MARK.lastIndex - 3 : -1;
}

/**
 * With `close` the "]" of a box "[ ]", "[x]" or "[X]": the index where its line starts when that
 * line is a task outside fenced blocks, otherwise -1. Boxes must come in increasing order.
 */
function taskLineStart(content: string, close: number): number {
  const len = content.length;
  // After the "]": white space, then something visible on the same line.
  let i = close + 1;
  if (i >= len || !isLineSpace(content.charCodeAt(i))) return -1;
  do i++;
  while (i < len && isLineSpace(content.charCodeAt(i)));
  if (i >= len || content.charCodeAt(i) === LINE_FEED) return -1;
  // Before the "[", read backwards: white space, a list marker, white space back to the line's start.
  i = close - 3;
  if (i < 0 || !isLineSpace(content.charCodeAt(i))) return -1;
  do i--;
  while (i >= 0 && isLineSpace(content.charCodeAt(i)));
  if (i < 0) return -1;
  const marker = content.charCodeAt(i);
  if (marker === PERIOD || marker === CLOSE_PAREN) {
    i--;
    if (i < 0 || !isDigit(content.charCodeAt(i))) return -1;
    do i--;
    while (i >= 0 && isDigit(content.charCodeAt(i)));
  } else if (marker === HYPHEN || marker === ASTERISK || marker === PLUS) {
    i--;
  } else {
    return -1;
  }
  while (i >= 0 && isLineSpace(content.charCodeAt(i))) i--;
  if (i >= 0 && content.charCodeAt(i) !== LINE_FEED) return -1;
  const start = i + 1;
  if (nextFence === NOT_SEARCHED) nextFence = findFence(content, 0);
  while (nextFence >= 0 && nextFence < start) {
    if (isFenceAt(content, nextFence)) inFence = !inFence;
    nextFence = findFence(content, nextFence + 3);
  }
  return inFence ? -1 : start;
}

const OPEN_BRACKET = 0x5b;
const SPACE = 0x20;
const LOWER_X = 0x78;
const UPPER_X = 0x58;
const LINE_FEED = 0x0a;
const HYPHEN = 0x2d;
const ASTERISK = 0x2a;
const PLUS = 0x2b;
const PERIOD = 0x2e;
const CLOSE_PAREN = 0x29;
const DIGIT_0 = 0x30;
const DIGIT_9 = 0x39;

/** True when only white space stands between the line's start and `at`: a fence line. */
function isFenceAt(content: string, at: number): boolean {
  let i = at - 1;
  while (i >= 0 && isLineSpace(content.charCodeAt(i))) i--;
  return i < 0 || content.charCodeAt(i) === LINE_FEED;
}

function isDigit(c: number): boolean {
  return c >= DIGIT_0 && c <= DIGIT_9;
}

/** The white space of `\s` other than the line feed, which ends the line. */
function isLineSpace(c: number): boolean {
  return (
    c === 0x20 ||
    (c >= 0x09 && c <= 0x0d && c !== 0x0a) ||
    c === 0xa0 ||
    c === 0x1680 ||
    (c >= 0x2000 && c <= 0x200a) ||
    c === 0x2028 ||
    c === 0x2029 ||
    c === 0x202f ||
    c === 0x205f ||
    c === 0x3000 ||
    c === 0xfeff
  );
}

const tasksByNote = new WeakMap<Note, readonly TaskItem[]>();

/** The tasks of a note record, computed once per record (records never change). */
export function tasksOf(note: Note): readonly TaskItem[] {
  let tasks = tasksByNote.get(note);
  if (tasks === undefined) {
    tasks = extractTasks(note.content);
    tasksByNote.set(note, tasks);
  }
  return tasks;
}

/** The content with that task ticked or unticked; null when the line no longer holds the task. */
export function toggleTaskLine(content: string, task: TaskItem): string | null {
  const lines = content.split("\n");
  if (!Number.isInteger(task.line) || task.line < 0 || task.line >= lines.length) return null;
  const m = TASK_LINE.exec(lines[task.line]);
  // A changed text means the note was edited since the list was built: touch nothing.
  if (!m || m[4].trim() !== task.text) return null;
  lines[task.line] = m[1] + (m[2] === " " ? "x" : " ") + m[3] + m[4];
  return lines.join("\n");
}
