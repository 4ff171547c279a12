// A plain read-only pane for the open note, shown until the real editor pane is mounted
// through note-pane.ts.

import type { JSX } from "preact";
import { displayTitle } from "../../core/index";
import { useAppState } from "./hooks";
import type { LayoutMode } from "./layout";
import { backToList, closeNote } from "./nav";
import { EmptyState, IconButton } from "./toolkit/controls";

/** What the frame gives the pane of the open note. */
export interface EditorPaneProps {
  readonly noteId: string;
  readonly layout: LayoutMode;
  readonly zen: boolean;
  readonly setZen: (on: boolean) => void;
}

export function PlaceholderPane({ noteId, layout }: EditorPaneProps): JSX.Element {
  const note = useAppState((s) => s.notes.get(noteId));
  const draft = useAppState((s) => (s.draft?.id === noteId ? s.draft : null));
  const shown = note ?? draft;
  if (!shown) {
    return (
      <div class="pane-center">
        <EmptyState
          title="找不到这篇笔记"
          text="它可能已经被永久删除，或者这条链接已经失效了。"
          action={{ label: "返回列表", run: closeNote }}
        />
      </div>
    );
  }
  const title = displayTitle(shown.title, shown.content);
  return (
    <div class="placeholder-pane">
      <div class="ed-head">
        {layout !== "wide" && <IconButton label="返回列表" icon="chevronLeft" onClick={backToList} />}
      </div>
      <article class="ed-sheet">
        <h1 class="ed-title">{title || "无标题"}</h1>
        <div class="ed-text">{shown.content}</div>
      </article>
    </div>
  );
}
