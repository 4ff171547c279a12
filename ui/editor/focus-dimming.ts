// Focus dimming: every visible line outside the line (or paragraph) of the main cursor fades,
// so the eye stays on what is being written.

import { type Range, type Text } from "@codemirror/state";
import { Decoration, type DecorationSet, type EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";

/** Which part of the text stays clear. */
export type FocusMode = "off" | "line" | "paragraph";

const dim = Decoration.line({ class: "cm-dim" });

/**
 * The 1-based line numbers [first, last] that stay clear. Growth stops at `lo`/`hi`, since
 * lines past the viewport are not drawn anyway (a 100,000-line paragraph costs nothing).
 */
export function keptLines(
  doc: Text,
  head: number,
  mode: "line" | "paragraph",
  lo = 1,
  hi = doc.lines,
): [number, number] {
  const cursorLine = doc.lineAt(head).number;
  let first = cursorLine;
  let last = cursorLine;
  if (mode === "paragraph") {
    while (first > Math.max(1, lo) && doc.line(first - 1).text.trim() !== "") first -= 1;
    while (last < Math.min(doc.lines, hi) && doc.line(last + 1).text.trim() !== "") last += 1;
  }
  return [first, last];
}

function build(view: EditorView, mode: "line" | "paragraph"): DecorationSet {
  const { doc } = view.state;
  const lo = doc.lineAt(view.viewport.from).number;
  const hi = doc.lineAt(view.viewport.to).number;
  const [first, last] = keptLines(doc, view.state.selection.main.head, mode, lo, hi);
  const out: Range<Decoration>[] = [];
  for (const { from, to } of view.visibleRanges) {
    for (let pos = from; pos <= to;) {
      const line = doc.lineAt(pos);
      if (line.number < first || line.number > last) out.push(dim.range(line.from));
      pos = line.to + 1;
    }
  }
  return Decoration.set(out);
}

/** The dimming extension for a mode; nothing for "off". */
export function focusDimming(mode: FocusMode) {
  if (mode === "off") return [];
  const kept = mode;
  return ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      constructor(view: EditorView) {
        this.decorations = build(view, kept);
      }
      update(update: ViewUpdate) {
        if (update.docChanged || update.selectionSet || update.viewportChanged)
          this.decorations = build(update.view, kept);
      }
    },
    { decorations: (p) => p.decorations },
  );
}
