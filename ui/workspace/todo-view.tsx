// The to-do view: every open task of every live note, grouped by note, ticked in place.

import type { JSX } from "preact";
import { useMemo, useState } from "preact/hooks";
import { monthDayLabel, plainLine, tasksOf, titleAndSnippetOf, toggleTaskLine, type Note, type Repo, type TaskItem } from "../../core/index";
import { appStore } from "../app/app-store";
import { editorRegistry } from "../app/editor-registry";
import type { PaneFacts } from "../app/slots";
import { useIndex } from "../app/hooks";
import { useServices } from "../app/services";
import { goToNote } from "../app/nav";
import { PaneHeader } from "./pane-header";
import { Button, EmptyState } from "../toolkit/controls";
import { showToast } from "../toolkit/toast";

export interface TodoGroup {
  readonly note: Note;
  readonly tasks: readonly TaskItem[];
}

/** Tasks of the live notes, per note, newest note first; done tasks only when asked for. */
export function collectTodos(live: readonly Note[], showDone: boolean): { groups: TodoGroup[]; open: number; done: number } {
  let open = 0;
  let done = 0;
  const groups: TodoGroup[] = [];
  for (const note of live) {
    const tasks = tasksOf(note);
    if (tasks.length === 0) continue;
    const kept: TaskItem[] = [];
    for (const t of tasks) {
      if (t.done) done += 1;
      else open += 1;
      if (showDone || !t.done) kept.push(t);
    }
    if (kept.length > 0) groups.push({ note, tasks: kept });
  }
  groups.sort((a, b) => b.note.updatedAt - a.note.updatedAt);
  return { groups, open, done };
}

/** Ticks or unticks one task of a note behind any open editor, refusing when the line moved. */
export async function toggleTodo(repo: Repo, noteId: string, task: TaskItem): Promise<void> {
  await editorRegistry.flush(noteId);
  const note = appStore.get().notes.get(noteId);
  if (!note) return;
  const content = toggleTaskLine(note.content, task);
  if (content === null) {
    showToast("这条待办刚被改过，列表已刷新");
    return;
  }
  try {
    await repo.updateNote(noteId, { content }, { countWriting: false });
  } catch (err) {
    console.error("保存待办失败", err);
    showToast.error("没能保存这条待办，笔记没有改动");
  }
}

function diaryTag(key: string): string {
  return `日记 · ${monthDayLabel(key)}`;
}

export function TodoView({ facts }: { facts: PaneFacts }): JSX.Element {
  const { repo } = useServices();
  const index = useIndex();
  const [showDone, setShowDone] = useState(false);
  const { groups, open, done } = useMemo(() => collectTodos(index.live, showDone), [index, showDone]);
  const subtitle = `${open} 项未完成${done > 0 ? ` · ${done} 项已完成` : ""}`;
  return (
    <div class="todo-view">
      <PaneHeader
        facts={facts}
        title="待办"
        subtitle={subtitle}
        actions={
          done > 0 && (
            <Button size="sm" variant="ghost" onClick={() => setShowDone((v) => !v)}>
              {showDone ? "隐藏已完成" : "显示已完成"}
            </Button>
          )
        }
      />
      <div class="todo-scroll">
        {groups.length === 0 ? (
          open === 0 && done > 0 ? (
            <EmptyState icon="todo" title="待办都做完了" text="点右上角的「显示已完成」可以回看做过的事。" />
          ) : (
            <EmptyState
              icon="todo"
              title="还没有待办事项"
              text={
                <>
                  在任意一篇笔记里写下 <code>- [ ] 要做的事</code>，它就会出现在这里，在这里勾选，笔记里也会同步改好。
                </>
              }
            />
          )
        ) : (
          groups.map((g) => (
            <section key={g.note.id} class="todo-group">
              <button type="button" class="todo-note" onClick={() => goToNote(g.note.id)}>
                <span class="todo-note-title">{titleAndSnippetOf(g.note).title || "无标题"}</span>
                {g.note.diaryDate && <span class="chip">{diaryTag(g.note.diaryDate)}</span>}
              </button>
              <ul class="todo-tasks">
                {g.tasks.map((t) => (
                  <li key={`${t.line}:${t.text}`} class={`todo-row${t.done ? " is-done" : ""}`}>
                    <button
                      type="button"
                      class="todo-box"
                      role="checkbox"
                      aria-checked={t.done}
                      aria-label={t.done ? "标为未完成" : "标为已完成"}
                      onClick={() => void toggleTodo(repo, g.note.id, t)}
                    />
                    <span class="todo-text">{plainLine(t.text, false)}</span>
                  </li>
                ))}
              </ul>
            </section>
          ))
        )}
      </div>
    </div>
  );
}
