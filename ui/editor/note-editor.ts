// Creating the editor of one note: the text, where the cursor starts, and the extension list.

import { EditorSelection, EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { editorExtensions, type EditorSetup } from "./setup";

export interface NoteEditorInit extends EditorSetup {
  text: string;
  /** Where the cursor starts; clamped to the text; the end of the text when absent. */
  cursor?: number | null;
}

/** Builds the editor inside `parent`. */
export function createNoteEditor(parent: HTMLElement, init: NoteEditorInit): EditorView {
  const length = init.text.length;
  const cursor = init.cursor == null ? length : Math.max(0, Math.min(init.cursor, length));
  return new EditorView({
    parent,
    state: EditorState.create({
      doc: init.text,
      selection: EditorSelection.cursor(cursor),
      extensions: editorExtensions(init),
    }),
  });
}
