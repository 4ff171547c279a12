// The to-do view: every open task of every live note, grouped by note, ticked in place. While the
// user works in it the rows stay where they are; it sorts again when left or after a pause.

import type { JSX } from "preact";
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import {
  monthDayLabel,
  plainLine,
  tasksOf,
  titleAndSnippetOf,
  toggleTaskLine,
  type Note,
  type Repo,
  type TaskItem,
} from "../../core/index";
import { appStore } from "../app/app-store";
import { editorRegistry } from "../app/editor-registry";
import type { PaneFacts } from "../app/slots";
import { useIndex } from "../app/hooks";
import { useServices } from "../app/services";
import { goToNote } from "../app/nav";
import { PaneHeader } from "./pane-header";
import { Button, EmptyState } from "../toolkit/controls";
import { dismissToast, showToast } from "../toolkit/toast";

/** How long the pointer must stay away from the view before it sorts its notes again. */
export const TODO_RESORT_PAUSE_MS = 3000;

export interface TodoGroup {
  readonly note: Note;
  readonly tasks: readonly TaskItem[];
}

/** Where the notes and rows stood when the user began working in the view. */
export interface TodoLayout {
  readonly order: readonly string[];
  readonly rows: ReadonlySet<string>;
}

const rowKey = (noteId: string, t: TaskItem) => `${noteId}:${t.line}:${t.text}`;

/** The layout `groups` are drawn in. */
export function layoutOf(groups: readonly TodoGroup[]): TodoLayout {
  return {
    order: groups.map((g) => g.note.id),
    rows: new Set(groups.flatMap((g) => g.tasks.map((t) => rowKey(g.note.id, t)))),
  };
}

/**
 * Tasks of the live notes, per note, newest note first; done tasks only when asked for. With a
 * `layout`, its notes keep their places and its rows stay even once ticked, so that nothing moves
 * under the pointer; other notes follow, newest first.
 */
export function collectTodos(
  live: readonly Note[],
  showDone: boolean,
  layout: TodoLayout | null = null,
): { groups: TodoGroup[]; open: number; done: number } {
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
      if (showDone || !t.done || layout?.rows.has(rowKey(note.id, t))) kept.push(t);
    }
    if (kept.length > 0) groups.push({ note, tasks: kept });
  }
  groups.sort((a, b) => b.note.updatedAt - a.note.updatedAt);
  if (layout) {
    const at = new Map(layout.order.map((id, i) => [id, i]));
    const place = (g: TodoGroup) => at.get(g.note.id) ?? layout.order.length;
    groups.sort((a, b) => place(a) - place(b));
  }
  return { groups, open, done };
}

/** Flips one task of a note behind any open editor; false when nothing was written. */
async function flipTask(repo: Repo, noteId: string, task: TaskItem): Promise<boolean> {
  await editorRegistry.flush(noteId);
  const note = appStore.get().notes.get(noteId);
  if (!note) return false;
  const content = toggleTaskLine(note.content, task);
  if (content === null) {
    showToast("这条待办刚被改过，列表已刷新");
    return false;
  }
  try {
    await repo.updateNote(noteId, { content }, { countWriting: false });
    return true;
  } catch (err) {
    console.error("保存待办失败", err);
    showToast.error("没能保存这条待办，笔记没有改动");
    return false;
  }
}

// Only the latest tick's toast stays, so a run of ticks does not fill the foot of the window.
let tickToast: number | null = null;

/** Ticks or unticks one task, refusing when the line moved; the toast offers to undo it. */
export async function toggleTodo(repo: Repo, noteId: string, task: TaskItem): Promise<void> {
  if (!(await flipTask(repo, noteId, task))) return;
  if (tickToast !== null) dismissToast(tickToast);
  tickToast = showToast(task.done ? "已标为未完成" : "已标为完成", {
    action: { label: "撤销", run: () => void flipTask(repo, noteId, task) },
  });
}

function diaryTag(key: string): string {
  return `日记 · ${monthDayLabel(key)}`;
}

export function TodoView({ facts }: { facts: PaneFacts }): JSX.Element {
  const { repo } = useServices();
  const index = useIndex();
  const [showDone, setShowDone] = useState(false);
  // Null while the list follows the notebook; set while the user works in it (see `collectTodos`).
  const [layout, setLayout] = useState<TodoLayout | null>(null);
  const { groups, open, done } = useMemo(() => collectTodos(index.live, showDone, layout), [index, showDone, layout]);
  const drawn = useRef(groups);
  drawn.current = groups;
  const pointerIn = useRef(false);
  const pause = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(pause.current), []);
  const hold = () => setLayout((l) => l ?? layoutOf(drawn.current));
  // Work here holds the layout; the pointer away (and no key pressed) for the pause lets go of it.
  const settle = () => {
    clearTimeout(pause.current);
    if (!pointerIn.current) pause.current = setTimeout(() => setLayout(null), TODO_RESORT_PAUSE_MS);
  };
  const enter = () => {
    pointerIn.current = true;
    clearTimeout(pause.current);
    hold();
  };
  const leave = () => {
    pointerIn.current = false;
    settle();
  };
  const toggleDone = () => {
    setShowDone(!showDone);
    setLayout(layout && layoutOf(collectTodos(index.live, !showDone).groups));
  };
  const subtitle = `${open} 项未完成${done > 0 ? ` · ${done} 项已完成` : ""}`;
  return (
    <div
      class="todo-view"
      onPointerEnter={enter}
      onPointerDown={enter}
      onPointerLeave={leave}
      onKeyDown={() => {
        hold();
        settle();
      }}
    >
      <PaneHeader
        facts={facts}
        title="待办"
        subtitle={subtitle}
        actions={
          done > 0 && (
            <Button size="sm" variant="ghost" onClick={toggleDone}>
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
                      onClick={() => {
                        hold(); // a tick, even from the keyboard, never moves what is on screen
                        void toggleTodo(repo, g.note.id, t);
                      }}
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
