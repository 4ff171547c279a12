// The menus of notes, folders, tags and templates.

import type { Note, Repo } from "../../core/index";
import { appStore } from "../app/app-store";
import { FolderActions, NoteActions, startFromTemplate, TagActions } from "../actions/note-actions";
import { openSettingsTab, PHRASES_TAB } from "../actions/settings-tab";
import { registry } from "../app/registry";
import * as slots from "../app/slots";
import { goToNote } from "../app/nav";
import { openMenu, type MenuAnchor, type MenuItem } from "../toolkit/menu";

/** The note menu; `onMultiSelect` adds "多选" where the caller offers selection. */
export function noteMenu(repo: Repo, note: Note, anchor: MenuAnchor, onMultiSelect?: () => void): Promise<void> {
  const ids = [note.id];
  const exportNote = registry.get(slots.exportNote);
  const items: MenuItem[] =
    note.deletedAt !== null
      ? [
          { label: "恢复", icon: "restore", onSelect: () => void NoteActions.restore(repo, ids) },
          { label: "永久删除", icon: "trash", danger: true, onSelect: () => void NoteActions.purge(repo, ids) },
        ]
      : [
          { label: "打开", icon: "notes", onSelect: () => goToNote(note.id) },
          {
            label: note.pinned ? "取消置顶" : "置顶",
            icon: "pin",
            onSelect: () => void NoteActions.pin(repo, ids, !note.pinned),
          },
          {
            label: "移动到…",
            icon: "move",
            disabled: note.diaryDate !== null,
            onSelect: () => void NoteActions.move(repo, ids),
          },
          { label: "复制笔记链接", icon: "link", onSelect: () => void NoteActions.copyLink(note.id) },
          ...(exportNote
            ? [{ label: "导出为 Markdown", icon: "export" as const, onSelect: () => exportNote(note) }]
            : []),
          ...(onMultiSelect ? [{ label: "多选", icon: "select" as const, onSelect: onMultiSelect }] : []),
          { divider: true },
          { label: "移到回收站", icon: "trash", danger: true, onSelect: () => void NoteActions.trash(repo, ids) },
        ];
  return openMenu(anchor, items);
}

export function folderMenu(repo: Repo, folderId: string, anchor: MenuAnchor): Promise<void> {
  return openMenu(anchor, [
    { label: "新建子文件夹", icon: "plus", onSelect: () => void FolderActions.create(repo, folderId) },
    { label: "重命名", icon: "edit", onSelect: () => void FolderActions.rename(repo, folderId) },
    { label: "移动到…", icon: "move", onSelect: () => void FolderActions.move(repo, folderId) },
    { divider: true },
    { label: "删除文件夹", icon: "trash", danger: true, onSelect: () => void FolderActions.trash(repo, folderId) },
  ]);
}

export function tagMenu(repo: Repo, tag: string, anchor: MenuAnchor): Promise<void> {
  return openMenu(anchor, [
    { label: "重命名标签", icon: "edit", onSelect: () => void TagActions.rename(repo, tag) },
    {
      label: "从所有笔记里移除这个标签",
      icon: "trash",
      danger: true,
      onSelect: () => void TagActions.remove(repo, tag),
    },
  ]);
}

export function templateMenu(anchor: MenuAnchor): Promise<void> {
  const builtIn = (registry.get(slots.builtInTemplates)?.() ?? []).filter((t) => !t.diary);
  const own = appStore.get().profile.templates.filter((t) => !t.diary);
  const items: MenuItem[] = [{ header: "用模板新建" }];
  for (const t of builtIn)
    items.push({ label: t.name, icon: "template", onSelect: () => startFromTemplate(t.body, false) });
  if (own.length > 0) {
    items.push({ divider: true }, { header: "我的模板" });
    for (const t of own)
      items.push({ label: t.name || "无标题", icon: "template", onSelect: () => startFromTemplate(t.content, false) });
  }
  items.push({ divider: true }, { label: "管理模板…", icon: "settings", onSelect: () => openSettingsTab(PHRASES_TAB) });
  return openMenu(anchor, items, "end");
}
