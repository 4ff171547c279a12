// Typewriter scrolling: the line being written stays in the vertical middle of the view.

import { EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";

/** Centres the main cursor after each edit or cursor move while the editor has focus. */
export const typewriterScroll = ViewPlugin.fromClass(
  class {
    frame = 0;
    constructor(readonly view: EditorView) {}
    update(update: ViewUpdate) {
      if (!(update.docChanged || update.selectionSet) || !update.view.hasFocus) return;
      // Scrolling from inside an update is not allowed; the next frame also sees the final layout.
      cancelAnimationFrame(this.frame);
      this.frame = requestAnimationFrame(() => {
        this.frame = 0;
        const head = this.view.state.selection.main.head;
        this.view.dispatch({ effects: EditorView.scrollIntoView(head, { y: "center" }) });
      });
    }
    destroy() {
      cancelAnimationFrame(this.frame);
    }
  },
);
