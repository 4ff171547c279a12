// The drawn selection and cursor. The stock cursor layer places each cursor with left/top and
// restarts its blink animation by an inline style on every selection change, so every key costs
// a second style recalculation and layout after the one for the text. Here the cursor moves by a
// transform (no layout) and the layer's own style is left alone; the blink is cursor-blink.ts.

import { EditorSelection, type Extension } from "@codemirror/state";
import { drawSelection, layer, type LayerMarker, RectangleMarker } from "@codemirror/view";

/** The stock layer's class, which the component's theme and the blink timer look for. */
export const CURSOR_LAYER_CLASS = "cm-cursorLayer";

class CursorMarker implements LayerMarker {
  constructor(
    readonly className: string,
    readonly left: number,
    readonly top: number,
    readonly height: number,
  ) {}

  draw(): HTMLElement {
    const elt = document.createElement("div");
    elt.className = this.className;
    elt.style.left = "0";
    elt.style.top = "0";
    this.adjust(elt, null);
    return elt;
  }

  update(elt: HTMLElement, prev: CursorMarker): boolean {
    if (!(prev instanceof CursorMarker) || prev.className !== this.className) return false;
    this.adjust(elt, prev);
    return true;
  }

  eq(other: CursorMarker): boolean {
    return (
      other.className === this.className &&
      other.left === this.left &&
      other.top === this.top &&
      other.height === this.height
    );
  }

  private adjust(elt: HTMLElement, prev: CursorMarker | null): void {
    if (!prev || prev.left !== this.left || prev.top !== this.top)
      elt.style.transform = `translate(${this.left}px, ${this.top}px)`;
    if (!prev || prev.height !== this.height) elt.style.height = `${this.height}px`;
  }
}

const cursorLayer = layer({
  above: true,
  class: CURSOR_LAYER_CLASS,
  markers(view) {
    const { main, ranges } = view.state.selection;
    const out: CursorMarker[] = [];
    for (const range of ranges) {
      const className = range === main ? "cm-cursor cm-cursor-primary" : "cm-cursor cm-cursor-secondary";
      for (const r of RectangleMarker.forRange(view, className, EditorSelection.cursor(range.head, range.assoc)))
        out.push(new CursorMarker(className, r.left, r.top, r.height));
    }
    return out;
  },
  update: (update) => update.docChanged || update.selectionSet,
});

/**
 * The component's drawn selection (selection layer, hidden native selection and caret) with the
 * cursor layer above in place of the stock one.
 */
export function drawnSelection(): Extension {
  const [config, , selectionLayer, hideNative, nativeHidden] = drawSelection() as Extension[];
  return [config, cursorLayer, selectionLayer, hideNative, nativeHidden];
}
