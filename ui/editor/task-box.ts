// The check box drawn over a task marker, and the press that ticks it. Ticking is an ordinary
// edit of the one character inside the brackets, so it undoes and makes the note dirty.

import { EditorView, WidgetType } from "@codemirror/view";
import { TOGGLE_EVENT } from "./commands";

/** Stands in for "[ ]" or "[x]" of a task item while the cursor is elsewhere. */
export class TaskBoxWidget extends WidgetType {
  /** `task` is the text after the marker; it names the box for assistive technology. */
  constructor(
    readonly checked: boolean,
    readonly task: string,
  ) {
    super();
  }

  override eq(other: TaskBoxWidget): boolean {
    return other.checked === this.checked && other.task === this.task;
  }

  toDOM(): HTMLElement {
    const box = document.createElement("span");
    box.className = this.checked ? "cm-task-box is-checked" : "cm-task-box";
    box.setAttribute("role", "checkbox");
    box.setAttribute("aria-checked", String(this.checked));
    box.setAttribute("aria-label", taskBoxName(this.task));
    return box;
  }

  // The editor handles the press itself (below).
  override ignoreEvent(): boolean {
    return false;
  }
}

/** The accessible name of a task's box: what ticking it completes. */
export function taskBoxName(task: string): string {
  return task === "" ? "完成" : `完成：${task}`;
}

/** The new character inside the brackets after a tick. */
export function toggledBoxChar(current: string): string {
  return current === " " ? "x" : " ";
}

/** Ticks the task whose box was pressed; the mouse-down never moves the cursor. */
export const taskBoxPress = EditorView.domEventHandlers({
  mousedown(event, view) {
    const target = event.target as HTMLElement | null;
    if (!target || !target.classList?.contains("cm-task-box")) return false;
    event.preventDefault();
    if (view.state.readOnly) return true;
    const pos = view.posAtDOM(target);
    const inner = pos + 1;
    if (view.state.sliceDoc(pos, pos + 1) !== "[") return true;
    const current = view.state.sliceDoc(inner, inner + 1);
    view.dispatch({
      changes: { from: inner, to: inner + 1, insert: toggledBoxChar(current) },
      userEvent: TOGGLE_EVENT,
    });
    return true;
  },
});
