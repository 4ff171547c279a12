// What the user does to notes, folders and tags, with the confirmations and toasts around it.
// Data changes go only through the repository; moves between views only through the routes.
// Anything that rewrites, moves or removes notes first flushes the open editors.

import {
  deriveIndex,
  folderSubtree,
  isValidTagName,
  newId,
  noteLinkMarkdown,
  rewriteTag,
  titleAndSnippetOf,
  type Note,
  type Repo,
} from "../../core/index";
import { appStore } from "../app/app-store";
import { editorRegistry } from "../app/editor-registry";
import { registry } from "../app/registry";
import * as slots from "../app/slots";
import { closeNote, currentRoute, navigate, showScope } from "../app/nav";
import { SCOPE_ALL } from "../app/route";
import { confirmDialog, promptDialog } from "../toolkit/dialogs";
import { pickFolder } from "../toolkit/pick-folder";
import { guarded, showToast } from "../toolkit/toast";

const notePhrase = (n: number) => (n === 1 ? "笔记" : `${n} 篇笔记`);

function closeIfOpen(ids: readonly string[]): void {
  const open = currentRoute().note;
  if (open !== null && ids.includes(open)) closeNote();
}

export interface StartNoteOptions {
  readonly folderId?: string | null;
  readonly content?: string;
  readonly caret?: number | null;
  readonly title?: string;
  readonly diaryDate?: string | null;
}

/** Starts a new note as a draft and opens it; it is stored on its first save. */
export function startNote(o: StartNoteOptions = {}): void {
  const scope = currentRoute().scope;
  const folderId = o.folderId !== undefined ? o.folderId : scope.kind === "folder" ? scope.id : null;
  let content = o.content ?? "";
  let caret: number | null = null;
  if (o.content === undefined && scope.kind === "tag") {
    content = `#${scope.tag} `;
    caret = content.length;
  }
  caret = o.caret !== undefined ? o.caret : caret;
  const diaryDate = o.diaryDate ?? null;
  const id = newId();
  appStore.set({
    draft: { id, folderId: diaryDate ? null : folderId, diaryDate, title: o.title ?? "", content, caret },
  });
  const target =
    diaryDate !== null
      ? { kind: "diary" as const, date: diaryDate }
      : scope.kind === "trash" || scope.kind === "diary"
        ? SCOPE_ALL
        : scope;
  navigate({ scope: target, note: id });
}

/** Starts a note, or today's diary entry, from a template body. */
export function startFromTemplate(body: string, diary: boolean): void {
  const { text, caret } = registry.get(slots.expandTemplate)?.(body) ?? { text: body, caret: null };
  const startDiary = registry.get(slots.startDiaryWith);
  if (diary && startDiary) startDiary(text, caret);
  else startNote({ content: text, caret });
}

export const NoteActions = {
  trash: (repo: Repo, ids: readonly string[]) =>
    guarded(async () => {
      await editorRegistry.flush();
      const changed = await repo.trashNotes(ids);
      if (changed.length === 0) return;
      closeIfOpen(ids);
      const trashed = changed.map((n) => n.id);
      showToast(`已把${notePhrase(changed.length)}移到回收站`, {
        action: {
          label: "撤销",
          run: () => void repo.restoreNotes(trashed).catch((e: unknown) => console.error("撤销失败", e)),
        },
      });
    }),

  restore: (repo: Repo, ids: readonly string[]) =>
    guarded(async () => {
      const changed = await repo.restoreNotes(ids);
      if (changed.length === 0) return;
      closeIfOpen(ids);
      showToast(`已恢复${notePhrase(changed.length)}`, { tone: "success" });
    }),

  purge: (repo: Repo, ids: readonly string[]) =>
    guarded(async () => {
      if (ids.length === 0) return;
      const yes = await confirmDialog({
        title: ids.length === 1 ? "永久删除这篇笔记？" : `永久删除这 ${ids.length} 篇笔记？`,
        text: "删除之后无法恢复，其他设备上的也会一起被删掉。",
        confirm: "永久删除",
        danger: true,
      });
      if (!yes) return;
      await editorRegistry.flush();
      await repo.deleteNotesForever(ids);
      closeIfOpen(ids);
      showToast(`已永久删除${notePhrase(ids.length)}`);
    }),

  emptyTrash: (repo: Repo) =>
    guarded(async () => {
      await appStore.whenNotebookLoaded();
      const { notes, folders } = appStore.get();
      const index = deriveIndex(notes, folders);
      const n = index.trashed.length + index.trashedFolders.length;
      if (n === 0) return;
      const yes = await confirmDialog({
        title: "清空回收站？",
        text: `回收站里的 ${n} 项内容会被永久删除，无法恢复。`,
        confirm: "清空",
        danger: true,
      });
      if (!yes) return;
      await editorRegistry.flush();
      await repo.emptyTrash();
      closeNote();
      showToast("回收站已清空");
    }),

  pin: (repo: Repo, ids: readonly string[], pinned: boolean) =>
    guarded(async () => {
      await repo.setPinned(ids, pinned);
      showToast(pinned ? "已置顶" : "已取消置顶");
    }),

  move: (repo: Repo, ids: readonly string[]) =>
    guarded(async () => {
      const { notes } = appStore.get();
      const existing = ids.map((id) => notes.get(id)).filter((n): n is Note => n !== undefined);
      const movable = existing.filter((n) => n.diaryDate === null);
      if (movable.length === 0) {
        // Notes that vanished meanwhile need no word; diary entries do.
        if (existing.length > 0) showToast("日记按日期整理，不用放进文件夹");
        return;
      }
      const first = movable[0].folderId;
      const common = movable.every((n) => n.folderId === first) ? first : undefined;
      const choice = await pickFolder({
        title: movable.length === 1 ? "移动到" : `把 ${movable.length} 篇笔记移动到`,
        current: common,
      });
      if (!choice) return;
      await editorRegistry.flush();
      const changed = await repo.moveNotes(
        movable.map((n) => n.id),
        choice.id,
      );
      if (changed.length === 0) return;
      showToast(
        choice.id === null ? "已移出文件夹" : `已移动到「${appStore.get().folders.get(choice.id)?.name ?? "文件夹"}」`,
      );
    }),

  copyLink: (id: string) =>
    guarded(async () => {
      const note = appStore.get().notes.get(id);
      if (!note) return;
      try {
        await navigator.clipboard.writeText(noteLinkMarkdown(titleAndSnippetOf(note).title, note.id));
        showToast("已复制笔记链接，粘贴到别的笔记里就是一个可以点的链接");
      } catch {
        showToast.error("复制不了：浏览器不允许访问剪贴板");
      }
    }),
};

export const FolderActions = {
  create: (repo: Repo, parent: string | null) =>
    guarded(async () => {
      const name = await promptDialog({
        title: parent ? "新建子文件夹" : "新建文件夹",
        label: "文件夹名称",
        placeholder: "例如：工作、读书",
      });
      if (name === null) return;
      const folder = await repo.createFolder(name, parent);
      if (folder) showScope({ kind: "folder", id: folder.id });
    }),

  rename: (repo: Repo, id: string) =>
    guarded(async () => {
      const folder = appStore.get().folders.get(id);
      if (!folder) return;
      const name = await promptDialog({
        title: "重命名文件夹",
        label: "文件夹名称",
        initial: folder.name,
        confirm: "保存",
      });
      if (name === null) return;
      await repo.renameFolder(id, name);
    }),

  move: (repo: Repo, id: string) =>
    guarded(async () => {
      const { notes, folders } = appStore.get();
      const folder = folders.get(id);
      if (!folder) return;
      const exclude = folderSubtree(deriveIndex(notes, folders).tree, id);
      exclude.add(id);
      const choice = await pickFolder({
        title: `把「${folder.name}」移动到`,
        current: folder.parentId,
        exclude,
        rootLabel: "最外层（不放进别的文件夹）",
      });
      if (!choice) return;
      const ok = await repo.moveFolder(id, choice.id);
      if (!ok) showToast.error("不能把文件夹移到它自己里面");
    }),

  trash: (repo: Repo, id: string) =>
    guarded(async () => {
      await appStore.whenNotebookLoaded(); // the dialog counts what goes with the folder
      const { notes, folders } = appStore.get();
      const folder = folders.get(id);
      if (!folder) return;
      const index = deriveIndex(notes, folders);
      const n = index.folderTotal.get(id) ?? 0;
      const yes = await confirmDialog({
        title: `删除文件夹「${folder.name}」？`,
        text:
          n > 0
            ? `里面的 ${n} 篇笔记和子文件夹会一起移到回收站，30 天内可以恢复。`
            : "它会被移到回收站，30 天内可以恢复。",
        confirm: "移到回收站",
        danger: true,
      });
      if (!yes) return;
      // Judged on the tree from before the deletion.
      const doomed = folderSubtree(index.tree, id);
      await editorRegistry.flush();
      await repo.trashFolder(id);
      const scope = currentRoute().scope;
      if (scope.kind === "folder" && doomed.has(scope.id)) navigate({ scope: SCOPE_ALL, note: null }, true);
      showToast(`已删除文件夹「${folder.name}」`, {
        action: {
          label: "撤销",
          run: () => void repo.restoreFolder(id).catch((e: unknown) => console.error("撤销失败", e)),
        },
      });
    }),

  restore: (repo: Repo, id: string) =>
    guarded(async () => {
      await repo.restoreFolder(id);
      const folder = appStore.get().folders.get(id);
      showToast(folder ? `已恢复文件夹「${folder.name}」` : "已恢复文件夹", { tone: "success" });
    }),

  purge: (repo: Repo, id: string) =>
    guarded(async () => {
      const folder = appStore.get().folders.get(id);
      if (!folder) return;
      const yes = await confirmDialog({
        title: `永久删除文件夹「${folder.name}」？`,
        text: "里面的笔记也会一起被永久删除，无法恢复。",
        confirm: "永久删除",
        danger: true,
      });
      if (!yes) return;
      await editorRegistry.flush();
      await repo.deleteFolderForever(id);
      showToast("已永久删除");
    }),
};

/**
 * Rewrites a tag in every note that carries it, trashed notes included, in one bulk write with
 * one change event; the number of notes saved. Open editors are flushed first, and typing after
 * that is merged with the rewritten text when the event reaches them.
 */
async function rewriteEverywhere(repo: Repo, tag: string, replacement: string | null): Promise<number> {
  await appStore.whenNotebookLoaded();
  await editorRegistry.flush();
  const ids = [...appStore.get().notes.values()].filter((n) => n.tags.includes(tag)).map((n) => n.id);
  // Each note is rewritten as stored, so a sync that replaced it meanwhile is not undone.
  const changed = await repo.updateNotesInBulk(
    ids,
    (note) => {
      const content = rewriteTag(note.content, tag, replacement);
      return content === note.content ? null : { content };
    },
    { countWriting: false },
  );
  return changed.length;
}

export const TagActions = {
  rename: (repo: Repo, tag: string) =>
    guarded(async () => {
      const typed = await promptDialog({
        title: "重命名标签",
        label: "新的标签名",
        initial: tag,
        confirm: "重命名",
        validate: (v) => {
          const r = isValidTagName(v);
          return r.ok ? null : r.message;
        },
      });
      if (typed === null) return;
      const next = typed.replace(/^#/, "").toLowerCase();
      if (next === tag) return;
      const n = await rewriteEverywhere(repo, tag, next);
      const route = currentRoute();
      if (route.scope.kind === "tag" && route.scope.tag === tag)
        navigate({ scope: { kind: "tag", tag: next }, note: route.note }, true);
      showToast(`已把 #${tag} 改名为 #${next}，涉及 ${n} 篇笔记`);
    }),

  remove: (repo: Repo, tag: string) =>
    guarded(async () => {
      const yes = await confirmDialog({
        title: `移除标签 #${tag}？`,
        text: `只会把正文里的 #${tag} 去掉，笔记本身不会被删除。`,
        confirm: "移除",
        danger: true,
      });
      if (!yes) return;
      const n = await rewriteEverywhere(repo, tag, null);
      const scope = currentRoute().scope;
      if (scope.kind === "tag" && scope.tag === tag) navigate({ scope: SCOPE_ALL, note: null }, true);
      showToast(`已从 ${n} 篇笔记里移除 #${tag}`);
    }),
};

/** Moves a dropped note into a sidebar row's folder (null for none). */
export async function dropNoteOn(repo: Repo, noteId: string, folderId: string | null): Promise<void> {
  await guarded(async () => {
    await editorRegistry.flush();
    const changed = await repo.moveNotes([noteId], folderId);
    if (changed.length === 0) return;
    showToast(
      folderId === null ? "已移出文件夹" : `已移动到「${appStore.get().folders.get(folderId)?.name ?? "文件夹"}」`,
    );
  });
}
