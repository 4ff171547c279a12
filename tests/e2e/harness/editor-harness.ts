// A bare page with one note editor, for browser tests of the editor alone: the notebook comes
// from the query string's fixture, toasts land in #toasts, and the view is on window.__ed.
import "../../../ui/editor/editor.css";
import type { EditorView } from "@codemirror/view";
import type { Note } from "../../../core";
import { createNoteEditor } from "../../../ui/editor/note-editor";
import { suggestions } from "../../../ui/editor/suggestions";
import type { FocusMode } from "../../../ui/editor/focus-dimming";

function note(id: string, title: string, content: string, updatedAt: number, deletedAt: number | null = null): Note {
  return {
    id,
    folderId: null,
    title,
    content,
    pinned: false,
    createdAt: updatedAt,
    updatedAt,
    deletedAt,
    diaryDate: null,
    mood: 0,
    remindAt: null,
    images: [],
    tags: [],
    chars: 0,
  } as unknown as Note;
}

const params = new URLSearchParams(location.search);
const now = Date.now();
const notes: Note[] = [
  note("self-note-0001", "自己", "", now),
  ...Array.from({ length: 12 }, (_, i) =>
    note(`meeting-${String(i).padStart(4, "0")}`, `Meeting ${i}`, "", now - i * 60_000),
  ),
  note("trashed-meeting", "Meeting trashed", "", now, now),
  note("plan-note-0001", "", "# 计划\n正文", now - 3_600_000),
];
const tags = [
  { tag: "work", count: 12 },
  { tag: "wo", count: 3 },
  { tag: "world", count: 2 },
  { tag: "读书", count: 1 },
];

const toasts = document.getElementById("toasts")!;
const sheet = document.getElementById("sheet")!;

function mount(text: string): EditorView {
  return createNoteEditor(sheet, {
    text,
    options: {
      readOnly: params.get("readonly") === "1",
      spellcheck: false,
      focus: (params.get("focus") as FocusMode) ?? "off",
      typewriter: params.get("typewriter") === "1",
    },
    limitNotice: () => {
      const p = document.createElement("p");
      p.textContent = "这篇笔记已经达到 30 万字的上限了，新建一篇接着写吧";
      toasts.append(p);
    },
    extras: [suggestions({ notes: () => notes, tags: () => tags, selfId: "self-note-0001" })],
  });
}

interface HarnessWindow {
  __ed: EditorView;
  /** A fresh editor on `text` (which may be longer than the limit, like a stored note). */
  __reset(text: string): void;
}
const w = window as unknown as HarnessWindow;
w.__ed = mount(params.get("text") ?? "");
w.__reset = (text) => {
  w.__ed.destroy();
  w.__ed = mount(text);
};
