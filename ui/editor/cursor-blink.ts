// The drawn cursor's blink. The stock blink is a CSS animation that is restarted on every
// selection change, which costs a style recalculation per key; here a timer toggles one class
// while the cursor rests, and a key only touches the DOM when the cursor happens to be hidden.

import { EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import { CURSOR_BLINK_MS } from "./limits";

const HALF = CURSOR_BLINK_MS / 2;
/** On the cursor layer while the cursor is in the hidden half of its blink. */
export const CURSOR_OFF_CLASS = "cm-cursor-off";

const blinkTheme = EditorView.theme({
  // Beats the stock animation and the inline restarts that come with every selection change.
  "&.cm-focused > .cm-scroller > .cm-cursorLayer": { animation: "none !important" },
  [`& > .cm-scroller > .cm-cursorLayer.${CURSOR_OFF_CLASS}`]: { opacity: "0" },
});

const blinkTimer = ViewPlugin.fromClass(
  class {
    timer = 0;
    /** When the selection last moved or the text last changed. */
    active = performance.now();
    hidden = false;
    constructor(readonly view: EditorView) {
      if (view.hasFocus) this.start();
    }
    update(update: ViewUpdate) {
      if (update.focusChanged) {
        if (update.view.hasFocus) this.start();
        else this.stop();
      }
      if (update.selectionSet || update.docChanged) {
        this.active = performance.now();
        this.show(false);
      }
    }
    start() {
      this.stop();
      this.active = performance.now();
      this.timer = window.setInterval(() => this.tick(), HALF);
    }
    stop() {
      window.clearInterval(this.timer);
      this.timer = 0;
      this.show(false);
    }
    // While the user types or moves the cursor it stays shown; a half blink after the last move
    // it starts to blink.
    tick() {
      this.show(performance.now() - this.active >= HALF && !this.hidden);
    }
    show(hidden: boolean) {
      if (hidden === this.hidden) return;
      this.hidden = hidden;
      this.layer()?.classList.toggle(CURSOR_OFF_CLASS, hidden);
    }
    layer(): HTMLElement | null {
      return this.view.scrollDOM.querySelector(":scope > .cm-cursorLayer");
    }
    destroy() {
      window.clearInterval(this.timer);
    }
  },
);

/** The blink of the cursor that `drawSelection` draws. */
export const cursorBlink = [blinkTheme, blinkTimer];
