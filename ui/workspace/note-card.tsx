// One note in a list or grid: title, preview, time, folder and tags, with the note's menu and
// drag source. Also used by the diary view.

import type { JSX } from "preact";
import { memo } from "preact/compat";
import { useEffect, useRef, useState } from "preact/hooks";
import { listTimeLabel, monthDayLabel, titleAndSnippetOf, trashDaysLeft, type Note } from "../../core/index";
import { registry } from "../app/registry";
import * as slots from "../app/slots";
import { useServices } from "../app/services";
import { Icon } from "../toolkit/icons";
import type { MenuAnchor } from "../toolkit/menu";
import { longPress, type LongPress } from "../app/layout";
import { highlightSegments } from "./search";

/** The drag data type that carries a note id. */
export const NOTE_DRAG_TYPE = "application/x-tb-note";
const SHOWN_TAGS = 3;

export interface NoteCardProps {
  readonly note: Note;
  readonly selected: boolean;
  readonly checked: boolean;
  readonly selecting: boolean;
  readonly grid: boolean;
  readonly inTrash: boolean;
  readonly now: number;
  /** Folder path or "日记", or null for none. */
  readonly folderLabel: string | null;
  /** Replaces the preview while filtering. */
  readonly snippet: string | null;
  readonly needles: readonly string[];
  /** Diary view: "{M}月{D}日 " before the title. */
  readonly dateLabel?: string;
  readonly onActivate: (note: Note) => void;
  readonly onMenu: (note: Note, at: MenuAnchor) => void;
  readonly onLongPress?: (note: Note) => void;
  readonly style?: string;
}

function Highlighted({ text, needles }: { text: string; needles: readonly string[] }): JSX.Element {
  if (needles.length === 0) return <>{text}</>;
  return (
    <>
      {highlightSegments(text, needles).map((s, i) =>
        s.hit ? (
          <mark key={i} class="hit">
            {s.text}
          </mark>
        ) : (
          s.text
        ),
      )}
    </>
  );
}

// The last pointer kind pressed on any card: a context menu raised by touch is left to long press.
let lastPointer = "mouse";

function NoteCardView(p: NoteCardProps): JSX.Element {
  const { note } = p;
  const shown = titleAndSnippetOf(note);
  const title = shown.title || "无标题";
  const preview = p.snippet ?? shown.snippet;
  const cls = [
    "card",
    p.selected && "is-selected",
    p.checked && "is-checked",
    p.grid && "is-grid",
    p.selecting && "is-selecting",
  ]
    .filter(Boolean)
    .join(" ");
  const MoodFace = registry.get(slots.MoodFace);
  const extraTags = note.tags.length - SHOWN_TAGS;

  const props = useRef(p);
  props.current = p;
  const press = useRef<LongPress | null>(null);
  press.current ??= longPress(() => props.current.onLongPress?.(props.current.note));

  const activate = () => {
    // The click that ends a long press does nothing else.
    if (press.current?.consumeClick()) return;
    p.onActivate(note);
  };

  return (
    <div
      class={cls}
      style={p.style}
      role="option"
      aria-selected={p.selecting ? p.checked : p.selected}
      tabIndex={0}
      data-note-id={note.id}
      draggable={!p.selecting && !p.inTrash}
      onClick={activate}
      onKeyDown={(e) => {
        if (e.key === "Enter" || e.key === " ") {
          e.preventDefault();
          p.onActivate(note);
        } else if (e.key === "ContextMenu" || (e.shiftKey && e.key === "F10")) {
          // The menu key opens the note menu under the card, which then toggles it.
          e.preventDefault();
          p.onMenu(note, e.currentTarget);
        }
      }}
      onContextMenu={(e) => {
        e.preventDefault();
        if (lastPointer !== "touch") p.onMenu(note, { x: e.clientX, y: e.clientY });
      }}
      onPointerDown={(e) => {
        lastPointer = e.pointerType;
        if (p.onLongPress) press.current?.onPointerDown(e);
      }}
      onPointerMove={press.current.onPointerMove}
      onPointerUp={press.current.onPointerUp}
      onPointerCancel={press.current.onPointerCancel}
      onDragStart={(e) => {
        if (!e.dataTransfer) return;
        e.dataTransfer.setData(NOTE_DRAG_TYPE, note.id);
        e.dataTransfer.effectAllowed = "move";
      }}
    >
      {p.selecting && (
        <span class="card-check" aria-hidden="true">
          {p.checked && <Icon name="check" size={14} />}
        </span>
      )}
      <div class="card-body">
        <div class="card-title">
          {note.pinned && !p.inTrash && (
            <span class="card-pin" role="img" aria-label="已置顶" title="已置顶">
              <Icon name="pin" size={14} />
            </span>
          )}
          <span class="card-title-text">
            {p.dateLabel}
            <Highlighted text={title} needles={p.needles} />
          </span>
          {note.mood > 0 && MoodFace && <MoodFace mood={note.mood} size={18} />}
        </div>
        {preview !== "" && (
          <div class="card-preview">
            <Highlighted text={preview} needles={p.needles} />
          </div>
        )}
        <div class="card-meta">
          <span class="card-time">
            {p.inTrash && note.deletedAt !== null
              ? `${trashDaysLeft(note.deletedAt, p.now)} 天后永久删除`
              : listTimeLabel(note.updatedAt, p.now)}
          </span>
          {p.folderLabel && (
            <span class="card-folder">
              <Icon name={note.diaryDate ? "diary" : "folder"} size={12} />
              {p.folderLabel}
            </span>
          )}
          {note.tags.slice(0, SHOWN_TAGS).map((t) => (
            <span key={t} class="card-tag">
              #{t}
            </span>
          ))}
          {extraTags > 0 && <span class="card-tag">+{extraTags}</span>}
        </div>
      </div>
      {note.images.length > 0 && (
        <div class="card-thumb" aria-hidden="true">
          <Thumb note={note} />
        </div>
      )}
    </div>
  );
}

// The card is memoised on its inputs, so the thumbnail keeps its own state and is drawn when
// its address arrives, however late.
function Thumb({ note }: { note: Note }): JSX.Element {
  const { repo } = useServices();
  const make = registry.get(slots.thumbnailUrl);
  const first = firstImageHash(note);
  const [shown, setShown] = useState<{ hash: string; url: string | null } | null>(null);
  useEffect(() => {
    if (!make || !first) return;
    let live = true;
    make(repo, first).then(
      (url) => live && setShown({ hash: first, url }),
      () => live && setShown({ hash: first, url: null }),
    );
    return () => {
      live = false;
    };
  }, [repo, make, first]);
  const url = shown?.hash === first ? shown.url : null;
  return url ? <img src={url} alt="" loading="lazy" decoding="async" /> : <Icon name="image" size={20} />;
}

function firstImageHash(note: Note): string | null {
  let first = note.images[0];
  for (const im of note.images) if (im.sort < first.sort) first = im;
  return first?.hash ?? null;
}

/** Cards re-render only when their inputs change. */
export const NoteCard = memo(NoteCardView);

/** A diary entry's card: dated before its title, never in selection mode. */
export function DiaryEntryCard(p: {
  note: Note;
  selected: boolean;
  now: number;
  onActivate: (note: Note) => void;
  onMenu: (note: Note, at: MenuAnchor) => void;
  onLongPress?: (note: Note) => void;
}): JSX.Element {
  return (
    <NoteCard
      {...p}
      checked={false}
      selecting={false}
      grid={false}
      inTrash={false}
      folderLabel={null}
      snippet={null}
      needles={[]}
      dateLabel={p.note.diaryDate ? `${monthDayLabel(p.note.diaryDate)} ` : undefined}
    />
  );
}
