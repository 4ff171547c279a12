// Four editors side by side for the typing benchmark, one at a time in #sheet: the note editor as
// the pane builds it; a bare CodeMirror editor with only the Markdown language and line wrapping;
// the same with the stock forms of what the note editor must have over it, highlighting and a
// drawn selection and cursor; and a textarea. `window.__editor` switches between them and selects
// text in the current one.
import "../../ui/editor/editor.css";
import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { syntaxHighlighting } from "@codemirror/language";
import { drawSelection, EditorView } from "@codemirror/view";
import { classHighlighter } from "@lezer/highlight";
import { createNoteEditor } from "../../ui/editor/note-editor";
import { suggestions } from "../../ui/editor/suggestions";

export type EditorKind = "ours" | "bare" | "stock" | "textarea";

interface Current {
  select(anchor: number, head: number): void;
  focus(): void;
  destroy(): void;
}

const sheet = document.getElementById("sheet")!;
let current: Current | null = null;

function codeMirror(view: EditorView): Current {
  return {
    select: (anchor, head) => view.dispatch({ selection: { anchor, head }, scrollIntoView: true }),
    focus: () => view.focus(),
    destroy: () => view.destroy(),
  };
}

const mounts: Record<EditorKind, (text: string) => Current> = {
  ours: (text) =>
    codeMirror(
      createNoteEditor(sheet, {
        text,
        options: { readOnly: false, spellcheck: false, focus: "off", typewriter: false },
        limitNotice: () => {},
        extras: [suggestions({ notes: () => [], tags: () => [], selfId: "" })],
      }),
    ),
  bare: (text) =>
    codeMirror(new EditorView({ parent: sheet, doc: text, extensions: [markdown(), EditorView.lineWrapping] })),
  stock: (text) =>
    codeMirror(
      new EditorView({
        parent: sheet,
        doc: text,
        extensions: [
          markdown({ base: markdownLanguage }),
          syntaxHighlighting(classHighlighter),
          drawSelection(),
          EditorView.lineWrapping,
        ],
      }),
    ),
  textarea: (text) => {
    const area = sheet.appendChild(document.createElement("textarea"));
    area.value = text;
    return {
      select: (anchor, head) => area.setSelectionRange(Math.min(anchor, head), Math.max(anchor, head)),
      focus: () => area.focus(),
      destroy: () => area.remove(),
    };
  },
};

(window as unknown as { __editor: unknown }).__editor = {
  /** A fresh editor of `kind` on `text`, focused, with the cursor at `at`. */
  mount(kind: EditorKind, text: string, at: number): void {
    current?.destroy();
    current = mounts[kind](text);
    current.focus();
    current.select(at, at);
  },
  select(anchor: number, head: number): void {
    current?.select(anchor, head);
  },
  /** Nothing: plain typing calls it instead of `select`, so both cost one round trip per key. */
  noop(): void {},
};
document.body.dataset.ready = "1";
