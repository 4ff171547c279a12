// The drawn selection and cursor. The stock cursor layer places each cursor with left/top and
// restarts its blink animation by an inline style on every selection change, so every key costs
// a second style recalculation and layout after the one for the text. Here the markers move by a
// transform (no layout) and the layers' own style is left alone; the blink is cursor-blink.ts.
// A selection inside one visual line of left-to-right text, the common case, is one rectangle
// from the coordinates of its ends; the stock drawing also hit-tests both ends of each visual
// line, and it still draws everything else.

import { EditorSelection, type Extension, type SelectionRange } from "@codemirror/state";
import { Direction, drawSelection, type EditorView, layer, type LayerMarker, RectangleMarker } from "@codemirror/view";

/** The stock layers' classes, which the component's theme and the blink timer look for. */
export const CURSOR_LAYER_CLASS = "cm-cursorLayer";
const SELECTION_LAYER_CLASS = "cm-selectionLayer";
const SELECTION_CLASS = "cm-selectionBackground";

/** A rectangle of the layer, placed by a transform. `width` is null for cursors (their border draws them). */
class PlacedMarker implements LayerMarker {
  constructor(
    readonly className: string,
    readonly left: number,
    readonly top: number,
    readonly width: number | null,
    readonly height: number,
  ) {}

  static of(className: string, r: RectangleMarker): PlacedMarker {
    return new PlacedMarker(className, r.left, r.top, r.width, r.height);
  }

  draw(): HTMLElement {
    const elt = document.createElement("div");
    elt.className = this.className;
    elt.style.left = "0";
    elt.style.top = "0";
    this.adjust(elt, null);
    return elt;
  }

  update(elt: HTMLElement, prev: PlacedMarker): boolean {
    if (!(prev instanceof PlacedMarker) || prev.className !== this.className) return false;
    this.adjust(elt, prev);
    return true;
  }

  eq(other: PlacedMarker): boolean {
    return (
      other.className === this.className &&
      other.left === this.left &&
      other.top === this.top &&
      other.width === this.width &&
      other.height === this.height
    );
  }

  private adjust(elt: HTMLElement, prev: PlacedMarker | null): void {
    if (!prev || prev.left !== this.left || prev.top !== this.top)
      elt.style.transform = `translate(${this.left}px, ${this.top}px)`;
    if (this.width !== null && (!prev || prev.width !== this.width)) elt.style.width = `${this.width}px`;
    if (!prev || prev.height !== this.height) elt.style.height = `${this.height}px`;
  }
}

const cursorLayer = layer({
  above: true,
  class: CURSOR_LAYER_CLASS,
  markers(view) {
    const { main, ranges } = view.state.selection;
    const out: PlacedMarker[] = [];
    for (const range of ranges) {
      const className = range === main ? "cm-cursor cm-cursor-primary" : "cm-cursor cm-cursor-secondary";
      for (const r of RectangleMarker.forRange(view, className, EditorSelection.cursor(range.head, range.assoc)))
        out.push(PlacedMarker.of(className, r));
    }
    return out;
  },
  update: (update) => update.docChanged || update.selectionSet,
});

/**
 * The rectangle of `range` when it lies inside one visual line of left-to-right text, else null.
 * Two positions are on one visual line when their glyph boxes are centred less than half a box
 * apart: the lines of a paragraph are a whole line height apart, the fonts within one line less.
 */
function oneLineRect(view: EditorView, range: SelectionRange): PlacedMarker | null {
  const line = view.state.doc.lineAt(range.from);
  if (range.to > line.to || range.from < view.viewport.from || range.to > view.viewport.to) return null;
  if (view.textDirection !== Direction.LTR) return null;
  const spans = view.bidiSpans(line);
  if (spans.length !== 1 || spans[0].dir !== Direction.LTR) return null;
  // Each end on the side of the selected text, as the stock drawing asks.
  const start = view.coordsAtPos(range.from, range.from === line.to ? -1 : 1);
  const end = view.coordsAtPos(range.to, range.to === line.from ? 1 : -1);
  if (!start || !end) return null;
  const half = Math.min(start.bottom - start.top, end.bottom - end.top) / 2;
  if (Math.abs(start.top + start.bottom - end.top - end.bottom) / 2 >= half) return null;
  const base = view.scrollDOM.getBoundingClientRect();
  const left = base.left - view.scrollDOM.scrollLeft * view.scaleX;
  const top = base.top - view.scrollDOM.scrollTop * view.scaleY;
  return new PlacedMarker(
    SELECTION_CLASS,
    start.left - left,
    Math.min(start.top, end.top) - top,
    Math.max(0, end.right - start.left),
    Math.max(start.bottom, end.bottom) - Math.min(start.top, end.top),
  );
}

const selectionLayer = layer({
  above: false,
  class: SELECTION_LAYER_CLASS,
  markers(view) {
    const out: PlacedMarker[] = [];
    for (const range of view.state.selection.ranges) {
      if (range.empty) continue;
      const one = oneLineRect(view, range);
      if (one) out.push(one);
      else
        for (const r of RectangleMarker.forRange(view, SELECTION_CLASS, range))
          out.push(PlacedMarker.of(SELECTION_CLASS, r));
    }
    return out;
  },
  update: (update) => update.docChanged || update.selectionSet || update.viewportChanged,
});

/**
 * The component's drawn selection (its configuration and the hidden native selection and
 * caret) with these two layers in place of the stock ones.
 */
export function drawnSelection(): Extension {
  const [config, , , hideNative, nativeHidden] = drawSelection() as Extension[];
  return [config, cursorLayer, selectionLayer, hideNative, nativeHidden];
}
