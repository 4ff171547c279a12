// The editor pane: one open note with its header, title, meta row, body and images. It owns the
// rules that keep typed text safe (see save-controller.ts) and wires them to the page: the editor's
// changes, the store's announcements, page hiding, the registry and the pane going away.

import "./editor.css";
import "./pane.css";
import { Transaction } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import type { JSX } from "preact";
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { countChars, isUntouchedWelcome, type Note } from "../../core";
import {
  afterPaint,
  appStore,
  closeNote,
  goToNote,
  registry,
  useAppState,
  useIndex,
  useServices,
  type Draft,
  type LayoutMode,
} from "../app";
import { WELCOME_BODY, WELCOME_TITLE } from "../app/welcome";
import { EmptyState, ImageChooser, showToast } from "../toolkit";
import { LIMIT_MESSAGE } from "./limits";
import { moveNote, purgeNote, restoreNote } from "./pane-actions";
import { useIncomingNote, useNoteEditor, usePageHideFlush, usePaneKeys } from "./pane-hooks";
import * as paneSlots from "./pane-slots";
import { PaneHeader } from "./pane-header";
import { MetaRow } from "./meta-row";
import { toggleTaskAt } from "./pane-text";
import { fromStore, replaceDocument } from "./replace-document";
import { SaveController, type SaveStatus } from "./save-controller";
import { journalDrop, journalPut } from "./unsaved-journal";
import { reconfigureOptions, type EditorOptions } from "./setup";
import { suggestions } from "./suggestions";
import { TitleField } from "./title-field";
import { FormatToolbar } from "./toolbar";

export interface EditorPaneProps {
  noteId: string;
  layout: LayoutMode;
  zen: boolean;
  setZen: (on: boolean) => void;
}

const MISSING_NOTE = "这篇笔记不存在，可能已经被删除了";
/** Added room above the line scrolled to when jumping to a heading. */
const JUMP_MARGIN_PX = 80;

/** The pane for the route's open note, or the not-found view. */
export function EditorPane(props: EditorPaneProps): JSX.Element {
  const exists = useAppState((s) => s.notes.has(props.noteId) || s.draft?.id === props.noteId);
  // While only the first screen's notes are in, a note not among them is still on its way.
  const partial = useAppState((s) => s.firstScreen !== null);
  // The untouched welcome note that sign-in drops while it is open gives way to the list: the user
  // deleted nothing, so the not-found page would mislead. A note deleted for good elsewhere still
  // shows that page. Sync never drops a welcome note whose editor holds unsaved text.
  const welcome = useAppState((s) => {
    const note = s.notes.get(props.noteId);
    return note !== undefined && isUntouchedWelcome(note, WELCOME_TITLE, WELCOME_BODY);
  });
  const wasWelcome = useRef(false);
  const vanished = !exists && wasWelcome.current;
  if (exists) wasWelcome.current = welcome;
  useEffect(() => {
    if (vanished) closeNote();
  }, [vanished]);
  // A note that was on its way comes with the whole notebook: its editor is made once the list
  // that came with it is painted, since making an editor takes longer than drawing the cards.
  const coming = !exists && partial;
  const waited = useRef(false);
  if (coming) waited.current = true;
  const [arrived, setArrived] = useState(false);
  const held = exists && waited.current && !arrived;
  useEffect(() => (held ? afterPaint(() => setArrived(true)) : undefined), [held]);
  if (coming || vanished || held) return <div class="ed-pane" aria-busy="true" />;
  if (!exists) {
    return (
      <div class="ed-pane ed-missing">
        <EmptyState
          title="找不到这篇笔记"
          text="它可能已经被永久删除，或者这条链接已经失效了。"
          action={{ label: "返回列表", run: closeNote }}
        />
      </div>
    );
  }
  // A fresh pane per note: its state never leaks into the next one.
  return <OpenPane key={props.noteId} {...props} />;
}

/** True when a store write flips a flag of the note that the pane shows (pin, trash). */
const noteOf = (id: string) => (s: { notes: ReadonlyMap<string, Note> }) => s.notes.get(id);

function OpenPane({ noteId, layout, zen, setZen }: EditorPaneProps): JSX.Element {
  const note = useAppState(noteOf(noteId));
  const settings = useAppState((s) => s.settings);
  const phrases = useAppState((s) => s.profile.phrases);
  const index = useIndex();
  const readOnly = note ? note.deletedAt !== null : false;

  // The first render fixes what the pane starts from: the stored note or the draft.
  const start = useMemo(() => {
    const draft: Draft | null = appStore.get().draft;
    const fromDraft = !note && draft?.id === noteId ? draft : null;
    return {
      title: note?.title ?? fromDraft?.title ?? "",
      content: note?.content ?? fromDraft?.content ?? "",
      caret: fromDraft?.caret ?? null,
      stored: !!note,
      chars: note?.chars ?? countChars(fromDraft?.content ?? ""),
      createdAt: note?.createdAt ?? Date.now(),
    };
  }, []);

  const [title, setTitle] = useState(start.title);
  const [status, setStatus] = useState<SaveStatus>("saved");
  const [chars, setChars] = useState(start.chars);
  const [preview, setPreview] = useState<string | null>(null);
  const titleRef = useRef(start.title);
  const lastText = useRef(start.content);
  const viewRef = useRef<EditorView | null>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  const titleEl = useRef<HTMLTextAreaElement>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  // The editor's options as last set; the first render fixes what it starts with.
  const options = useRef<EditorOptions>(useMemo(() => editorOptions(readOnlyNow(noteId), settings), []));
  const services = useServices();
  const repo = services.repo;

  const ctl = useMemo(
    () =>
      new SaveController(
        {
          noteId,
          updateNote: (id, patch) => repo.updateNote(id, patch),
          createNote: (init) => repo.createNote(init),
          currentNote: () => appStore.get().notes.get(noteId),
          draftPlace: () => {
            const d = appStore.get().draft;
            return d && d.id === noteId ? { folderId: d.folderId, diaryDate: d.diaryDate } : null;
          },
          screen: () => ({
            title: titleRef.current,
            content: viewRef.current?.state.doc.toString() ?? lastText.current,
          }),
          onStatus: (s) => {
            setStatus(s);
            if (s === "saved") journalDrop(noteId);
          },
          onSettled: () => void services.sync()?.noteSettled(),
        },
        { title: start.title, content: start.content },
        start.stored,
      ),
    [],
  );

  function journalScreen(): void {
    const draft = appStore.get().draft;
    const place = draft?.id === noteId ? draft : null;
    journalPut({
      id: noteId,
      title: titleRef.current,
      content: currentText(),
      baseTitle: ctl.committed.title,
      baseContent: ctl.committed.content,
      stored: ctl.stored,
      folderId: place?.folderId ?? null,
      diaryDate: place?.diaryDate ?? null,
      at: Date.now(),
    });
  }

  const currentText = () => viewRef.current?.state.doc.toString() ?? lastText.current;

  const zenRef = useRef(zen);
  zenRef.current = zen;
  const previewRef = useRef(preview);
  previewRef.current = preview;
  const paneKeys = usePaneKeys({
    save: saveWithToast,
    togglePreview,
    toggleZen: () => setZen(!zenRef.current),
    leavePreview: () => previewRef.current !== null && (setPreview(null), true),
    focusTitle: () => titleEl.current?.focus(),
  });
  const editor = useNoteEditor({
    noteId,
    ctl,
    parent: bodyRef,
    view: viewRef,
    lastText,
    text: start.content,
    cursor: start.caret,
    options: options.current,
    focus: !start.stored && !options.current.readOnly,
    limitNotice: () => showToast(LIMIT_MESSAGE, { tone: "error" }),
    extras: () => [
      suggestions({
        notes: () => appStore.get().notes.values(),
        tags: () => currentIndexTags(),
        selfId: noteId,
      }),
      EditorView.domEventHandlers({
        // Text copied with a picture beside it (a table from a spreadsheet) is still pasted.
        paste: (e) => takeImages(e, e.clipboardData?.files) && !e.clipboardData?.getData("text/plain"),
        drop: (e) => takeImages(e, e.dataTransfer?.files),
        // The press, not the click: a press moves the cursor next to the chip, which redraws it
        // raw, so the click that follows no longer lands on the chip.
        mousedown: (e) => followLink(e),
      }),
      paneKeys,
    ],
    onChars: setChars,
    onEnd: () => {
      const draft = appStore.get().draft;
      if (draft?.id === noteId && !ctl.stored) appStore.set({ draft: null });
      void services.sync()?.noteSettled();
    },
  });
  useIncomingNote(repo, noteId, applyIncoming);
  usePageHideFlush(ctl, journalScreen);

  // Settings and the trash state reach the open editor through its option slots.
  useEffect(() => {
    const view = viewRef.current;
    if (!view) return;
    const next = editorOptions(readOnly, settings);
    reconfigureOptions(view, options.current, next);
    options.current = next;
  }, [readOnly, settings.focusMode, settings.typewriter, settings.spellcheck]);

  // The index is read when the pop-up asks, not captured at set-up.
  const indexRef = useRef(index);
  indexRef.current = index;
  const currentIndexTags = () => indexRef.current.tags;

  function applyIncoming(changed: Note): void {
    const view = viewRef.current;
    if (!view) return;
    const applied = ctl.incoming(changed);
    if (applied.content !== undefined) {
      replaceDocument(view, applied.content, {
        annotations: [fromStore.of(true), Transaction.addToHistory.of(false)],
      });
    }
    if (applied.title !== undefined) {
      titleRef.current = applied.title;
      setTitle(applied.title);
    }
    lastText.current = view.state.doc.toString();
    setChars(countChars(lastText.current));
    setPreview((p) => (p === null ? p : lastText.current));
  }

  function saveWithToast(): void {
    ctl.flush().then(
      () => showToast("已保存", { tone: "success" }),
      () => {},
    );
  }

  function togglePreview(): void {
    setPreview((p) => (p === null ? currentText() : null));
  }

  function onTitle(next: string): void {
    titleRef.current = next;
    setTitle(next);
    ctl.markDirty();
  }

  function focusBody(at: "start" | "end"): void {
    const view = viewRef.current;
    if (!view || readOnlyNow(noteId)) return;
    const pos = at === "start" ? 0 : view.state.doc.length;
    view.dispatch({ selection: { anchor: pos }, scrollIntoView: true });
    view.focus();
  }

  /** Sends the event's picture files to attaching; true when there were any. */
  function takeImages(e: Event, files: FileList | null | undefined): boolean {
    const images = [...(files ?? [])].filter((f) => f.type.startsWith("image/"));
    if (images.length === 0) return false;
    if (!(e instanceof ClipboardEvent && e.clipboardData?.getData("text/plain"))) e.preventDefault();
    void attach(images);
    return true;
  }

  async function attach(files: File[]): Promise<void> {
    const attachImages = registry.get(paneSlots.attachImages);
    if (!attachImages || files.length === 0 || readOnlyNow(noteId)) return;
    if (!(await ctl.ensureStored())) return;
    const result = await attachImages(repo, noteId, files);
    if (result.added > 0) showToast(`已添加 ${result.added} 张图片`, { tone: "success" });
    for (const message of result.errors.slice(0, 2)) showToast(message, { tone: "error" });
  }

  function followLink(e: MouseEvent): boolean {
    if (!(e.ctrlKey || e.metaKey)) return false;
    const chip = (e.target as HTMLElement | null)?.closest?.(".cm-notelink");
    const id = chip?.getAttribute("data-note-id");
    if (!id) return false;
    e.preventDefault();
    if (!appStore.get().notes.has(id)) {
      showToast(MISSING_NOTE, { tone: "error" });
      return true;
    }
    const go = () => goToNote(id);
    ctl.flush().then(go, go);
    return true;
  }

  /** Jumps to a 0-based line (from the outline): leaves the preview, then scrolls it to the top. */
  function jumpToLine(line: number): void {
    setPreview(null);
    requestAnimationFrame(() => {
      const view = viewRef.current;
      if (!view) return;
      const doc = view.state.doc;
      const target = doc.line(Math.min(Math.max(line, 0) + 1, doc.lines));
      view.dispatch({
        selection: { anchor: target.from },
        effects: EditorView.scrollIntoView(target.from, { y: "start", yMargin: JUMP_MARGIN_PX }),
      });
      view.focus();
    });
  }

  function togglePreviewTask(line: number): void {
    const view = viewRef.current;
    if (!view) return;
    const next = toggleTaskAt(view.state.doc.toString(), line);
    if (next === null) return;
    replaceDocument(view, next);
    setPreview(next);
  }

  const renderPreview = registry.get(paneSlots.renderPreview);
  const renderImageStrip = registry.get(paneSlots.renderImageStrip);
  const stored = ctl.stored || !!note;
  const paneClass = ["ed-pane", zen && "is-zen", preview !== null && "is-preview", readOnly && "is-readonly"]
    .filter(Boolean)
    .join(" ");

  return (
    <section class={paneClass} aria-label="编辑器">
      <PaneHeader
        noteId={noteId}
        note={note ?? null}
        layout={layout}
        status={status}
        chars={chars}
        readOnly={readOnly}
        stored={stored}
        preview={preview !== null}
        zen={zen}
        onStatusClick={() => void ctl.flush().catch(() => {})}
        onTogglePreview={togglePreview}
        onToggleZen={() => setZen(!zen)}
        flushForce={() => ctl.flush(true).catch(() => {})}
        ensureStored={() => ctl.ensureStored()}
        stopAutosave={() => ctl.stopAutosave()}
        jumpToLine={jumpToLine}
      />
      {readOnly && <TrashBanner noteId={noteId} />}
      {preview === null && !readOnly && (
        <FormatToolbar editor={editor} phrases={phrases} onImage={() => fileInput.current?.click()} />
      )}
      <ImageChooser inputRef={fileInput} onFiles={(files) => void attach(files)} />
      <div
        class={settings.typewriter ? "ed-scroll is-typewriter" : "ed-scroll"}
        onDragOver={(e) => {
          if (!readOnly && e.dataTransfer?.types.includes("Files")) e.preventDefault();
        }}
        onDrop={(e) => {
          if (!readOnly && !e.defaultPrevented) takeImages(e, e.dataTransfer?.files);
        }}
      >
        <div class="ed-sheet">
          <TitleField
            value={title}
            readOnly={readOnly}
            inputRef={titleEl}
            onChange={onTitle}
            onLeave={() => focusBody("start")}
          />
          <MetaRow
            note={note ?? null}
            noteId={noteId}
            createdAt={start.createdAt}
            readOnly={readOnly}
            folderPath={folderPathOf(note, index.folderPath)}
            onFolder={() => {
              ctl
                .flush(true)
                .catch(() => {})
                .finally(() => void moveNote(repo, noteId));
            }}
            ensureStored={() => ctl.ensureStored()}
          />
          <div class="ed-body" ref={bodyRef} hidden={preview !== null} />
          {preview !== null &&
            (renderPreview?.({ text: preview, onToggleTask: readOnly ? undefined : togglePreviewTask }) ?? (
              <pre class="ed-preview-plain">{preview}</pre>
            ))}
          <div class="ed-tail" onClick={() => preview === null && focusBody("end")} />
          {stored && renderImageStrip?.(noteId, readOnly, (files) => void attach(files))}
        </div>
      </div>
      {zen && (
        <button type="button" class="zen-exit" onClick={() => setZen(false)}>
          退出沉浸
        </button>
      )}
    </section>
  );
}

function readOnlyNow(noteId: string): boolean {
  const n = appStore.get().notes.get(noteId);
  return !!n && n.deletedAt !== null;
}

function editorOptions(
  readOnly: boolean,
  s: { spellcheck: boolean; focusMode: EditorOptions["focus"]; typewriter: boolean },
): EditorOptions {
  return { readOnly, spellcheck: s.spellcheck, focus: s.focusMode, typewriter: s.typewriter };
}

function folderPathOf(note: Note | undefined, paths: ReadonlyMap<string, string>): string | null {
  const folderId = note ? note.folderId : (appStore.get().draft?.folderId ?? null);
  return folderId ? (paths.get(folderId) ?? null) : null;
}

/** The notice above a trashed note, with its two ways out. */
function TrashBanner({ noteId }: { noteId: string }): JSX.Element {
  const { repo } = useServices();
  return (
    <div class="ed-banner" role="note">
      <span>这篇笔记在回收站里，不能编辑。</span>
      <button type="button" class="btn btn-soft btn-sm" onClick={() => void restoreNote(repo, noteId)}>
        恢复
      </button>
      <button type="button" class="btn btn-danger btn-sm" onClick={() => void purgeNote(repo, noteId)}>
        永久删除
      </button>
    </div>
  );
}
