// The editor pane's wiring to the page, one job per hook: the note's editor and its registry
// entry, the store's changes of the note, page hiding, and the pane's keys. Each is set up as
// the pane is committed and taken down when it goes.

import { Prec, type Extension } from "@codemirror/state";
import { EditorView, keymap } from "@codemirror/view";
import type { RefObject } from "preact";
import { useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { countChars, type Note, type Repo } from "../../core";
import { editorRegistry } from "../app";
import { ModalStack } from "../toolkit";
import { createNoteEditor } from "./note-editor";
import { fromStore } from "./replace-document";
import { COUNT_DELAY_MS } from "./pane-text";
import type { SaveController } from "./save-controller";
import type { EditorOptions } from "./setup";

export interface NoteEditorSetup {
  readonly noteId: string;
  readonly ctl: SaveController;
  /** The element the editor lives in. */
  readonly parent: RefObject<HTMLDivElement | null>;
  /** The open editor, null once it is gone. */
  readonly view: RefObject<EditorView | null>;
  /** The text as last seen; it outlives the editor for the final flush. */
  readonly lastText: RefObject<string>;
  readonly text: string;
  readonly cursor: number | null;
  readonly options: EditorOptions;
  /** Takes the focus at once (a new note). */
  readonly focus: boolean;
  readonly limitNotice: () => void;
  /** The pane's own extensions, after the editor's; asked for once, when the editor is made. */
  readonly extras: () => Extension[];
  /** The character count, a moment after typing. */
  readonly onChars: (chars: number) => void;
  /** After the final flush, stored or not. */
  readonly onEnd: () => void;
}

/**
 * The note's editor, made once per pane: typing marks the pane dirty, the registry can flush it,
 * and when the pane goes its text is kept and stored one last time.
 */
export function useNoteEditor(setup: NoteEditorSetup): EditorView | null {
  const [editor, setEditor] = useState<EditorView | null>(null);
  useLayoutEffect(() => {
    const { noteId, ctl, view: viewRef, lastText } = setup;
    let countTimer: ReturnType<typeof setTimeout> | null = null;
    const onUpdate = EditorView.updateListener.of((u) => {
      if (!u.docChanged || u.transactions.every((tr) => !tr.docChanged || tr.annotation(fromStore))) return;
      ctl.markDirty();
      if (countTimer !== null) clearTimeout(countTimer);
      countTimer = setTimeout(() => {
        countTimer = null;
        if (viewRef.current) setup.onChars(countChars(viewRef.current.state.doc.toString()));
      }, COUNT_DELAY_MS);
    });
    const view = createNoteEditor(setup.parent.current!, {
      text: setup.text,
      cursor: setup.cursor,
      options: setup.options,
      limitNotice: setup.limitNotice,
      extras: [onUpdate, ...setup.extras()],
    });
    viewRef.current = view;
    setEditor(view);
    if (setup.focus) view.focus();
    const unregister = editorRegistry.register({
      id: noteId,
      isDirty: () => ctl.isDirty(),
      flush: () => ctl.flush().catch(() => {}),
    });
    return () => {
      unregister();
      if (countTimer !== null) clearTimeout(countTimer);
      lastText.current = view.state.doc.toString();
      viewRef.current = null;
      view.destroy();
      ctl.dispose();
      ctl.flush().then(setup.onEnd, setup.onEnd);
    };
  }, []);
  return editor;
}

/** Hands every stored change of the note to `apply` while the pane is open. */
export function useIncomingNote(repo: Repo, noteId: string, apply: (changed: Note) => void): void {
  const latest = useRef(apply);
  latest.current = apply;
  useLayoutEffect(
    () =>
      repo.onChange((event) => {
        const changed = event.notes?.find((n) => n.id === noteId);
        if (changed) latest.current(changed);
      }),
    [repo, noteId],
  );
}

/**
 * Stores unsaved text when the page is hidden or closed. The page may be gone before the
 * database write ends, so `journal` writes the text aside at once first.
 */
export function usePageHideFlush(ctl: SaveController, journal: () => void): void {
  const latest = useRef(journal);
  latest.current = journal;
  useLayoutEffect(() => {
    const onHide = () => {
      if (document.visibilityState !== "hidden" && !ctl.isDirty()) return;
      if (ctl.isDirty()) latest.current();
      ctl.flush().catch(() => {});
    };
    document.addEventListener("visibilitychange", onHide);
    window.addEventListener("pagehide", onHide);
    return () => {
      document.removeEventListener("visibilitychange", onHide);
      window.removeEventListener("pagehide", onHide);
    };
  }, [ctl]);
}

/** What the pane's keys do. */
export interface PaneKeys {
  save(): void;
  togglePreview(): void;
  toggleZen(): void;
  /** Leaves the preview; false when none is shown, and the key goes on. */
  leavePreview(): boolean;
  focusTitle(): void;
}

/**
 * The pane's shortcuts on the window while no dialog or menu is open (preview, zen, save,
 * leaving the preview), and the editor's own keys, returned for its extension list.
 */
export function usePaneKeys(keys: PaneKeys): Extension {
  const latest = useRef(keys);
  latest.current = keys;
  useLayoutEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || ModalStack.isOpen()) return;
      const mod = e.ctrlKey || e.metaKey;
      const key = e.key.toLowerCase();
      if (mod && e.shiftKey && !e.altKey && key === "p") {
        e.preventDefault();
        latest.current.togglePreview();
      } else if (mod && e.shiftKey && !e.altKey && key === "f") {
        e.preventDefault();
        latest.current.toggleZen();
      } else if (mod && !e.shiftKey && !e.altKey && key === "s") {
        e.preventDefault();
        latest.current.save();
      } else if (key === "escape" && latest.current.leavePreview()) {
        e.preventDefault();
      }
    };
    // On the document, so the pane's Escape (leaving the preview) comes before the frame's on
    // the window (leaving zen writing) and a single press undoes one thing at a time.
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, []);
  return useMemo(
    () => [
      keymap.of([{ key: "Mod-s", run: () => (latest.current.save(), true) }]),
      // Ahead of the cursor motion, which claims the key even at the start of the text: from
      // anywhere else the key moves the cursor as usual, so a second press reaches the title.
      Prec.high(
        keymap.of([
          {
            key: "ArrowUp",
            run: (v) => {
              const sel = v.state.selection.main;
              if (!sel.empty || sel.head !== 0) return false;
              latest.current.focusTitle();
              return true;
            },
          },
        ]),
      ),
    ],
    [],
  );
}
