// Tasks: list items with a check box inside a note's text. They make up the to-do view and the
// open-task count, and can be ticked from outside the note.

import type { Note } from "../store/records";
import { isFenceLine } from "./markdown-lines";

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
  const lines = content.split("\n");
  let inFence = false;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    if (isFenceLine(line)) {
      inFence = !inFence;
      continue;
    }
    if (inFence || !line.includes("[")) continue;
    const m = TASK_LINE.exec(line);
    if (!m) continue;
    const text = m[4].trim();
    if (text !== "") tasks.push({ line: i, done: m[2] !== " ", text });
  }
  return tasks;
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
