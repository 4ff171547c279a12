// Tasks: list items with a check box inside a note's text. They make up the to-do view and the
// open-task count, and can be ticked from outside the note.

import type { Note } from "../store/records";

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
  if (typeof content !== "string" || !content.includes("[")) return [];
  const tasks: TaskItem[] = [];
  const len = content.length;
  let inFence = false;
  // Walks the lines in place: only a line whose first visible character could begin a fence or a
  // list marker is looked at further, since this runs over every note of the notebook.
  for (let start = 0, line = 0; start <= len; line++) {
    let end = content.indexOf("\n", start);
    if (end < 0) end = len;
    let i = start;
    while (i < end && isLineSpace(content.charCodeAt(i))) i++;
    const c = content.charCodeAt(i);
    if ((c === BACKQUOTE && content.startsWith("```", i)) || (c === TILDE && content.startsWith("~~~", i))) {
      inFence = !inFence;
    } else if (!inFence && (c === HYPHEN || c === ASTERISK || c === PLUS || (c >= DIGIT_0 && c <= DIGIT_9))) {
      const m = TASK_LINE.exec(content.slice(start, end));
      const text = m ? m[4].trim() : "";
      if (m && text !== "") tasks.push({ line, done: m[2] !== " ", text });
    }
    start = end + 1;
  }
  return tasks;
}

const BACKQUOTE = 0x60;
const TILDE = 0x7e;
const HYPHEN = 0x2d;
const ASTERISK = 0x2a;
const PLUS = 0x2b;
const DIGIT_0 = 0x30;
const DIGIT_9 = 0x39;

/** The white space of `\s` other than the line feed, which ends the line. */
function isLineSpace(c: number): boolean {
  return (
    c === 0x20 || (c >= 0x09 && c <= 0x0d && c !== 0x0a) || c === 0xa0 || c === 0x1680 ||
    (c >= 0x2000 && c <= 0x200a) || c === 0x2028 || c === 0x2029 || c === 0x202f || c === 0x205f ||
    c === 0x3000 || c === 0xfeff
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
