// The note actions the pane's header, banner and menu run: pin, trash, restore, delete for
// ever and copy link, with their confirmations and toasts. Each flushes the open editors first
// where it rewrites or removes the note, so the last keystrokes reach the store before it.

import { displayTitle, noteLinkMarkdown } from "../../core";
import { appStore, closeNote, confirmDialog, currentRoute, editorRegistry, showToast } from "../workspace";

function repo() {
  const r = appStore.repo;
  if (!r) throw new Error("笔记库还没有打开");
  return r;
}

/** Closes the open note when it is the one an action took away. */
function closeIfOpen(id: string): void {
  if (currentRoute().note === id) closeNote();
}

/** Reports an action that failed in the store. */
function failed(err: unknown): void {
  console.error("操作失败", err);
  showToast(`操作没有完成：${err instanceof Error ? err.message : String(err)}`, { tone: "error" });
}

export async function pinNote(id: string, pinned: boolean): Promise<void> {
  try {
    await repo().setPinned([id], pinned);
    showToast(pinned ? "已置顶" : "已取消置顶", { tone: "success" });
  } catch (err) {
    failed(err);
  }
}

export async function trashNote(id: string): Promise<void> {
  try {
    await editorRegistry.flush();
    const changed = await repo().trashNotes([id]);
    if (changed.length === 0) return;
    closeIfOpen(id);
    showToast("已把笔记移到回收站", {
      action: { label: "撤销", run: () => void repo().restoreNotes(changed.map((n) => n.id)).catch(failed) },
    });
  } catch (err) {
    failed(err);
  }
}

export async function restoreNote(id: string): Promise<void> {
  try {
    const changed = await repo().restoreNotes([id]);
    if (changed.length === 0) return;
    closeIfOpen(id);
    showToast("已恢复笔记", { tone: "success" });
  } catch (err) {
    failed(err);
  }
}

export async function purgeNote(id: string): Promise<void> {
  const yes = await confirmDialog({
    title: "永久删除这篇笔记？",
    text: "删除之后无法恢复，其他设备上的也会一起被删掉。",
    confirm: "永久删除",
    danger: true,
  });
  if (!yes) return;
  try {
    await editorRegistry.flush();
    await repo().deleteNotesForever([id]);
    closeIfOpen(id);
    showToast("已永久删除笔记", { tone: "success" });
  } catch (err) {
    failed(err);
  }
}

export async function copyNoteLink(id: string): Promise<void> {
  const note = appStore.get().notes.get(id);
  if (!note) return;
  try {
    await navigator.clipboard.writeText(noteLinkMarkdown(displayTitle(note.title, note.content), id));
    showToast("已复制笔记链接，粘贴到别的笔记里就是一个可以点的链接", { tone: "success" });
  } catch {
    showToast("复制不了：浏览器不允许访问剪贴板", { tone: "error" });
  }
}

export async function setNoteMood(id: string, mood: number): Promise<void> {
  try {
    await repo().setMood(id, mood);
  } catch (err) {
    failed(err);
  }
}
