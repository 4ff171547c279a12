// "笔记信息": the figures of a stored note, where it lives, its outline and the links to and from
// it. Shown only while the note exists; choosing an outline entry jumps there.

import type { JSX } from "preact";
import { displayTitle, fullDateTime, linkedNoteIds, type Note } from "../../core";
import { goToNote, useAppState, useIndex } from "../app";
import { Dialog, ModalStack } from "../toolkit";
import { readingMinutes } from "./pane-text";

/** One heading of the outline: its 0-based line, level and plain text. */
export interface OutlineEntry {
  line: number;
  level: number;
  text: string;
}

const FENCE = /^\s*(```|~~~)/;
const HEADING = /^ {0,3}(#{1,6})\s+(.*?)(?:\s+#+)?\s*$/;
const INLINE_MARKS = /[*_`~]/g;
/** Indent of one outline level, in px. */
const OUTLINE_INDENT_PX = 16;

/** The headings of a text outside fenced code. */
export function outlineOf(content: string): OutlineEntry[] {
  const out: OutlineEntry[] = [];
  let inFence = false;
  content.split("\n").forEach((line, i) => {
    if (FENCE.test(line)) {
      inFence = !inFence;
      return;
    }
    if (inFence) return;
    const m = HEADING.exec(line);
    if (m) out.push({ line: i, level: m[1].length, text: m[2].replace(INLINE_MARKS, "").trim() });
  });
  return out;
}

const titleOf = (n: Note) => displayTitle(n.title, n.content) || "无标题";

/** Opens the dialog for a note; `jump` receives the line of a chosen heading. */
export function openNoteInfo(noteId: string, jump: (line: number) => void): void {
  void ModalStack.open<void>((close) => <NoteInfoDialog noteId={noteId} close={() => close()} jump={jump} />);
}

function NoteInfoDialog({
  noteId,
  close,
  jump,
}: {
  noteId: string;
  close: () => void;
  jump: (line: number) => void;
}): JSX.Element | null {
  const notes = useAppState((s) => s.notes);
  const index = useIndex();
  const note = notes.get(noteId);
  if (!note) {
    queueMicrotask(close);
    return null;
  }
  const outline = outlineOf(note.content);
  const minLevel = Math.min(6, ...outline.map((o) => o.level));
  const backlinks = index.live.filter((n) => n.id !== noteId && linkedNoteIds(n.content).includes(noteId));
  const outgoing = linkedNoteIds(note.content)
    .filter((id) => id !== noteId)
    .map((id) => notes.get(id))
    .filter((n): n is Note => !!n && n.deletedAt === null);
  const place = note.diaryDate
    ? `日记 · ${note.diaryDate}`
    : note.folderId
      ? (index.folderPath.get(note.folderId) ?? "文件夹")
      : "全部笔记（未放进文件夹）";
  const open = (id: string) => {
    close();
    goToNote(id);
  };
  return (
    <Dialog title="笔记信息" size="md" className="note-info" onClose={close}>
      <div class="info-figures">
        <Figure label="字数" value={String(note.chars)} />
        <Figure label="预计阅读" value={`${readingMinutes(note.chars)} 分钟`} />
        <Figure label="图片" value={String(note.images.length)} />
        <Figure label="标签" value={String(note.tags.length)} />
      </div>
      <dl class="info-facts">
        <dt>位置</dt>
        <dd>{place}</dd>
        <dt>创建于</dt>
        <dd>{fullDateTime(note.createdAt)}</dd>
        <dt>最后修改</dt>
        <dd>{fullDateTime(note.updatedAt)}</dd>
      </dl>
      {outline.length > 0 && (
        <section class="info-section">
          <h3> 目录</h3>
          <ul class="info-outline">
            {outline.map((o) => (
              <li key={o.line} style={{ paddingLeft: `${(o.level - minLevel) * OUTLINE_INDENT_PX}px` }}>
                <button
                  type="button"
                  class="info-link"
                  onClick={() => {
                    close();
                    jump(o.line);
                  }}
                >
                  {o.text}
                </button>
              </li>
            ))}
          </ul>
        </section>
      )}
      <section class="info-section">
        <h3> 提到这篇的笔记</h3>
        {backlinks.length === 0 ? (
          <p class="muted">还没有笔记链接到这里。在别的笔记里输入 [[ 就能链接过来。</p>
        ) : (
          <NoteList notes={backlinks} open={open} />
        )}
      </section>
      {outgoing.length > 0 && (
        <section class="info-section">
          <h3> 这篇链接到的笔记</h3>
          <NoteList notes={outgoing} open={open} />
        </section>
      )}
    </Dialog>
  );
}

function Figure({ label, value }: { label: string; value: string }): JSX.Element {
  return (
    <div class="info-figure">
      <div class="info-value">{value}</div>
      <div class="info-label">{label}</div>
    </div>
  );
}

function NoteList({ notes, open }: { notes: readonly Note[]; open: (id: string) => void }): JSX.Element {
  return (
    <ul class="info-notes">
      {notes.map((n) => (
        <li key={n.id}>
          <button type="button" class="info-link" onClick={() => open(n.id)}>
            {titleOf(n)}
          </button>
        </li>
      ))}
    </ul>
  );
}
