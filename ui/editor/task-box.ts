// The check box drawn over a task marker, and the press that ticks it. Ticking is an ordinary
// edit of the one character inside the brackets, so it undoes and makes the note dirty.

import { EditorView, WidgetType } from "@codemirror/view";
import { TOGGLE_EVENT } from "./commands";

/** Stands in for "[ ]" or "[x]" of a task item while the cursor is elsewhere. */
export class TaskBoxWidget extends WidgetType {
  constructor(readonly checked: boolean) {
    super();
  }

  override eq(other: TaskBoxWidget): boolean {
    return other.checked === this.checked;
  }

  toDOM(): HTMLElement {
    const box = document.createElement("span");
    box.className = this.checked ? "cm-task-box is-checked" : "cm-task-box";
    box.setAttribute("role", "checkbox");
    box.setAttribute("aria-checked", String(this.checked));
    return box;
  }

  // The editor handles the press itself (below).
  override ignoreEvent(): boolean {
    return false;
  }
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
    view.dispatch({ changes: { from: inner, to: inner + 1, insert: toggledBoxChar(current) }, userEvent: TOGGLE_EVENT });
    return true;
  },
});
