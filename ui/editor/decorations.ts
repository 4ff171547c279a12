// Live decorations over the Markdown source: line classes for headings, quotes, tables, code
// and rules; check boxes over task markers; chips for note links; coloured tags. Derived state
// over the visible ranges. An edit or a cursor move redraws only the lines it can affect (the
// top-level blocks around each change, before and after it, and the lines the selection left or
// reached); the rest is mapped through the change. A moved viewport or a parse that went on
// without an edit builds everything again.

import { syntaxTree } from "@codemirror/language";
import { type EditorSelection, type EditorState, type Range, type SelectionRange } from "@codemirror/state";
import { Decoration, type DecorationSet, EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import { NOTE_LINK_PREFIX, TAG_PATTERN } from "../../core";
import { linesToRedraw, replaceLines, type Span, type Step, wholeLines } from "./changed-blocks";
import { NOTE_LINK_TITLE } from "./limits";
import { TaskBoxWidget, taskBoxPress } from "./task-box";

// One pattern object each, reused line after line with its search position reset.
const NOTE_LINK = /\[([^\]\n]*)\]\(tb:\/\/note\/([A-Za-z0-9-]+)\)/g;
const TAG = new RegExp(TAG_PATTERN.source, TAG_PATTERN.flags);
const DIGITS_ONLY = /^[0-9]+$/;

const HEADING_NODE = /^ATXHeading([1-6])$/;
const CODE_NODES = new Set(["InlineCode", "FencedCode", "CodeBlock", "CodeMark"]);

const hidden = Decoration.replace({});
const doneText = Decoration.mark({ class: "cm-task-done-text" });
const tagMark = Decoration.mark({ class: "cm-tag" });

/** True when a selection range touches [from, to] (ends count as touching). */
function touches(ranges: readonly SelectionRange[], from: number, to: number): boolean {
  return ranges.some((r) => r.from <= to && r.to >= from);
}

export interface Built {
  decorations: DecorationSet;
  atomic: DecorationSet;
}

/** Adds a class to a line, merging with classes other constructs gave the same line. */
function addLineClass(lines: Map<number, string[]>, lineFrom: number, cls: string): void {
  const list = lines.get(lineFrom);
  if (!list) lines.set(lineFrom, [cls]);
  else if (!list.includes(cls)) list.push(cls);
}

function eachLineIn(state: EditorState, from: number, to: number, f: (lineFrom: number, number: number) => void): void {
  const doc = state.doc;
  for (let pos = from; pos <= to;) {
    const line = doc.lineAt(pos);
    f(line.from, line.number);
    pos = line.to + 1;
  }
}

interface Pieces {
  marks: Range<Decoration>[];
  atomic: Range<Decoration>[];
}

/** The decorations of whole lines: `spans` must start and end on line boundaries. */
function decorate(state: EditorState, spans: readonly Span[]): Pieces {
  const doc = state.doc;
  const ranges = state.selection.ranges;
  const marks: Range<Decoration>[] = [];
  const atomic: Range<Decoration>[] = [];
  const lines = new Map<number, string[]>();
  const code: Array<[number, number]> = [];
  const tree = syntaxTree(state);

  for (const { from, to } of spans) {
    tree.iterate({
      from,
      to,
      enter(node) {
        const name = node.name;
        const heading = HEADING_NODE.exec(name);
        if (heading) {
          addLineClass(lines, doc.lineAt(node.from).from, "cm-h");
          addLineClass(lines, doc.lineAt(node.from).from, "cm-h" + heading[1]);
        } else if (name === "Blockquote") {
          eachLineIn(state, Math.max(node.from, from), Math.min(node.to, to), (l) =>
            addLineClass(lines, l, "cm-quote"),
          );
        } else if (name === "Table") {
          eachLineIn(state, Math.max(node.from, from), Math.min(node.to, to), (l) =>
            addLineClass(lines, l, "cm-table-line"),
          );
        } else if (name === "FencedCode" || name === "CodeBlock") {
          code.push([node.from, node.to]);
          const first = doc.lineAt(node.from).number;
          const last = doc.lineAt(node.to).number;
          eachLineIn(state, Math.max(node.from, from), Math.min(node.to, to), (l, n) => {
            addLineClass(lines, l, "cm-codeblock");
            if (n === first) addLineClass(lines, l, "cm-codeblock-first");
            if (n === last) addLineClass(lines, l, "cm-codeblock-last");
          });
          return false;
        } else if (name === "HorizontalRule") {
          addLineClass(lines, doc.lineAt(node.from).from, "cm-hr");
        } else if (name === "TaskMarker") {
          const checked = /[xX]/.test(doc.sliceString(node.from + 1, node.from + 2));
          const lineEnd = doc.lineAt(node.from).to;
          if (!touches(ranges, node.from, node.to)) {
            const widget = new TaskBoxWidget(checked, doc.sliceString(node.to, lineEnd).trim());
            marks.push(Decoration.replace({ widget }).range(node.from, node.to));
          }
          if (checked && lineEnd > node.to) marks.push(doneText.range(node.to, lineEnd));
        } else if (CODE_NODES.has(name)) {
          code.push([node.from, node.to]);
        }
        return undefined;
      },
    });
  }

  const inCode = (pos: number) => code.some(([f, t]) => pos >= f && pos < t);
  for (const { from, to } of spans) {
    for (let pos = from; pos <= to;) {
      const line = doc.lineAt(pos);
      pos = line.to + 1;
      const text = line.text;
      if (text.includes(NOTE_LINK_PREFIX)) decorateNoteLinks(text, line.from, ranges, inCode, marks, atomic);
      if (text.includes("#")) decorateTags(text, line.from, inCode, marks);
    }
  }

  for (const [lineFrom, classes] of lines) marks.push(Decoration.line({ class: classes.join(" ") }).range(lineFrom));
  return { marks, atomic };
}

/** Every decoration of the visible ranges. */
export function buildAll(state: EditorState, visible: readonly Span[]): Built {
  const { marks, atomic } = decorate(state, wholeLines(state.doc, visible));
  return { decorations: Decoration.set(marks, true), atomic: Decoration.set(atomic, true) };
}

/**
 * `old` (the decorations of `step.startState`) carried to `step.state`: mapped through the
 * changes, with the lines that the changes or the selection can affect built afresh. A change
 * can alter the blocks it lands in, before and after, and nothing else; the selection only
 * decides how the lines it touches look. The visible ranges must be the old ones mapped.
 */
export function rebuildAround(old: Built, step: Step, visible: readonly Span[]): Built {
  const { changes, startState, state } = step;
  const selections = (sel: EditorSelection) => sel.ranges.map(({ from, to }) => ({ from, to }));
  const spans = linesToRedraw(
    step,
    [...selections(startState.selection.map(changes)), ...selections(state.selection)],
    visible,
  );
  if (!spans) return buildAll(state, visible);
  const fresh = spans.length ? decorate(state, spans) : { marks: [], atomic: [] };
  return {
    decorations: replaceLines(old.decorations, changes, spans, fresh.marks),
    atomic: replaceLines(old.atomic, changes, spans, fresh.atomic),
  };
}

function decorateNoteLinks(
  text: string,
  offset: number,
  ranges: readonly SelectionRange[],
  inCode: (pos: number) => boolean,
  marks: Range<Decoration>[],
  atomic: Range<Decoration>[],
): void {
  NOTE_LINK.lastIndex = 0;
  for (let m = NOTE_LINK.exec(text); m; m = NOTE_LINK.exec(text)) {
    const start = offset + m.index;
    const end = start + m[0].length;
    if (inCode(start)) continue;
    const attributes = { "data-note-id": m[2], title: NOTE_LINK_TITLE };
    const label = m[1];
    if (label !== "" && !touches(ranges, start, end)) {
      const labelEnd = start + 1 + label.length;
      marks.push(hidden.range(start, start + 1), hidden.range(labelEnd, end));
      marks.push(Decoration.mark({ class: "cm-notelink", attributes }).range(start + 1, labelEnd));
      atomic.push(hidden.range(start, start + 1), hidden.range(labelEnd, end));
    } else {
      marks.push(Decoration.mark({ class: "cm-notelink cm-notelink-raw", attributes }).range(start, end));
    }
  }
}

function decorateTags(
  text: string,
  offset: number,
  inCode: (pos: number) => boolean,
  marks: Range<Decoration>[],
): void {
  TAG.lastIndex = 0;
  for (let m = TAG.exec(text); m; m = TAG.exec(text)) {
    const start = offset + m.index;
    if (DIGITS_ONLY.test(m[1]) || inCode(start)) continue;
    marks.push(tagMark.range(start, start + m[0].length));
  }
}

const decorationPlugin = ViewPlugin.fromClass(
  class {
    built: Built;
    constructor(view: EditorView) {
      this.built = buildAll(view.state, view.visibleRanges);
    }
    update(update: ViewUpdate) {
      const parsedOn = syntaxTree(update.startState) !== syntaxTree(update.state) && !update.docChanged;
      if (update.viewportMoved || parsedOn) this.built = buildAll(update.state, update.view.visibleRanges);
      else if (update.docChanged || update.selectionSet)
        this.built = rebuildAround(this.built, update, update.view.visibleRanges);
    }
  },
  {
    decorations: (plugin) => plugin.built.decorations,
    provide: (plugin) => EditorView.atomicRanges.of((view) => view.plugin(plugin)?.built.atomic ?? Decoration.none),
  },
);

/** The live decorations together with the task box press handler. */
export const markdownDecorations = [decorationPlugin, taskBoxPress];
