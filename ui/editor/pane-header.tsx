// The pane's header: back to the list (narrow layout), the save status with the count, and the
// note's actions with the "更多" menu.

import type { JSX } from "preact";
import type { Note, Repo } from "../../core";
import { appStore, backToList, closeNote, useServices, type LayoutMode } from "../app";
import { guarded, openMenu, type MenuItem } from "../toolkit";
import { ToolIcon } from "./icons";
import { copyNoteLink, exportAction, moveNote, pinNote, purgeNote, restoreNote, trashNote } from "./pane-actions";
import * as paneSlots from "./pane-slots";
import { registry } from "../app/registry";
import { countLabel, statusLabel } from "./pane-text";
import { openNoteInfo } from "./note-info-dialog";
import type { SaveStatus } from "./save-controller";

export interface PaneHeaderProps {
  noteId: string;
  note: Note | null;
  layout: LayoutMode;
  status: SaveStatus;
  chars: number;
  readOnly: boolean;
  stored: boolean;
  preview: boolean;
  zen: boolean;
  onStatusClick: () => void;
  onTogglePreview: () => void;
  onToggleZen: () => void;
  /** Stores the note now, creating a blank one if need be; never rejects. */
  flushForce: () => Promise<void>;
  ensureStored: () => Promise<boolean>;
  stopAutosave: () => void;
  jumpToLine: (line: number) => void;
}

const APPLE = typeof navigator !== "undefined" && /Mac|iPhone|iPad/.test(navigator.platform);
const ZEN_SHORTCUT = APPLE ? "⌘ ⇧ F" : "Ctrl ⇧ F";

/** The header row. */
export function PaneHeader(p: PaneHeaderProps): JSX.Element {
  const { repo } = useServices();
  const shownStatus = p.readOnly ? "readonly" : p.status;
  const pinned = !!p.note?.pinned;
  return (
    <header class="ed-head">
      {p.layout === "narrow" && (
        <button type="button" class="ed-icon-btn" title="返回列表" aria-label="返回列表" onClick={backToList}>
          <ToolIcon name="back" />
        </button>
      )}
      <button
        type="button"
        class={`ed-status is-${shownStatus}`}
        disabled={p.readOnly || p.status !== "error"}
        aria-live="polite"
        onClick={p.onStatusClick}
      >
        <span class="ed-status-dot" aria-hidden="true" />
        <span class="ed-status-text">{statusLabel(p.status, p.readOnly)}</span>
        <span class="ed-count">{countLabel(p.chars)}</span>
      </button>
      <div class="ed-actions">
        {!p.readOnly && (
          <button
            type="button"
            class={pinned ? "ed-icon-btn is-active" : "ed-icon-btn"}
            title={pinned ? "取消置顶" : "置顶"}
            aria-label={pinned ? "取消置顶" : "置顶"}
            aria-pressed={pinned}
            onClick={() =>
              void guarded(async () => {
                if (await p.ensureStored()) await pinNote(repo, p.noteId, !pinned);
              })
            }
          >
            <ToolIcon name="pin" />
          </button>
        )}
        <button
          type="button"
          class={p.preview ? "ed-icon-btn is-active" : "ed-icon-btn"}
          title={p.preview ? "回到编辑" : "预览排版效果"}
          aria-label={p.preview ? "回到编辑" : "预览排版效果"}
          onClick={p.onTogglePreview}
        >
          <ToolIcon name={p.preview ? "pen" : "eye"} />
        </button>
        {p.layout !== "narrow" && (
          <button
            type="button"
            class={p.zen ? "ed-icon-btn is-active" : "ed-icon-btn"}
            title={p.zen ? "退出沉浸写作" : "沉浸写作"}
            aria-label={p.zen ? "退出沉浸写作" : "沉浸写作"}
            onClick={p.onToggleZen}
          >
            <ToolIcon name="zen" />
          </button>
        )}
        <button
          type="button"
          class="ed-icon-btn"
          title="更多"
          aria-label="更多"
          aria-haspopup="menu"
          onClick={(e) => void openMenu(e.currentTarget, actionsMenu(p, repo), "end")}
        >
          <ToolIcon name="more" />
        </button>
      </div>
    </header>
  );
}

/** The "更多" menu: the trash pair for a trashed note, else the note's actions. */
export function actionsMenu(p: PaneHeaderProps, repo: Repo): MenuItem[] {
  const id = p.noteId;
  if (p.readOnly) {
    return [
      { label: "恢复这篇笔记", onSelect: () => void restoreNote(repo, id) },
      { label: "永久删除", danger: true, onSelect: () => void purgeNote(repo, id) },
    ];
  }
  const openHistory = registry.get(paneSlots.openHistory);
  const afterFlush = (run: () => void) => () => void p.flushForce().finally(run);
  const diary = !!p.note?.diaryDate || (!p.note && !!appStore.get().draft?.diaryDate);
  const items: MenuItem[] = [];
  if (openHistory) items.push({ label: "历史版本", onSelect: afterFlush(() => openHistory(id)) });
  items.push({ label: "笔记信息、目录和反向链接", onSelect: afterFlush(() => openNoteInfo(id, p.jumpToLine)) });
  if (diary) items.push({ label: "日记不用放进文件夹", disabled: true, onSelect: () => {} });
  else items.push({ label: "移动到文件夹…", onSelect: afterFlush(() => void moveNote(repo, id)) });
  items.push({ label: "复制笔记链接", onSelect: afterFlush(() => void copyNoteLink(id)) });
  const exportNote = exportAction(id);
  if (exportNote) items.push({ label: "导出为 Markdown", onSelect: exportNote });
  items.push({ label: p.zen ? "退出沉浸写作" : "沉浸写作", shortcut: ZEN_SHORTCUT, onSelect: p.onToggleZen });
  items.push({ divider: true });
  if (p.stored) {
    items.push({ label: "移到回收站", danger: true, onSelect: afterFlush(() => void trashNote(repo, id)) });
  } else {
    items.push({
      label: "放弃这篇新笔记",
      danger: true,
      onSelect: () => {
        p.stopAutosave();
        // The pane goes away with the route; its final flush stores only text that is not blank.
        closeNote();
        if (appStore.get().draft?.id === id) appStore.set({ draft: null });
      },
    });
  }
  return items;
}
