// The middle column: the view for the current scope.

import type { JSX } from "preact";
import { useMemo } from "preact/hooks";
import { registry } from "../app/registry";
import * as slots from "../app/slots";
import { type PaneFacts } from "../app/slots";
import { useAppState, useIndex, useRoute } from "../app/hooks";
import { useServices } from "../app/services";
import { useClock } from "../app/layout";
import { noteMenu } from "./menus";
import { goToNote } from "../app/nav";
import { DiaryEntryCard } from "./note-card";
import { NoteList } from "./note-list";
import { PaneHeader } from "./pane-header";
import { scopeHash } from "../app/route";
import { TodoView } from "./todo-view";
import { EmptyState } from "../toolkit/controls";

export function ListPane({ facts }: { facts: PaneFacts }): JSX.Element {
  const { scope } = useRoute();
  // Before the whole notebook is in, only the list the first screen was kept for is whole.
  const partialList = useAppState((s) => s.firstScreen?.list.scope ?? null);
  if (partialList !== null && partialList !== scopeHash(scope)) return <div class="note-list" aria-busy="true" />;
  switch (scope.kind) {
    case "diary": {
      const Diary = registry.get(slots.DiaryView) ?? PlainDiaryList;
      return <Diary {...facts} date={scope.date} />;
    }
    case "todo":
      return <TodoView facts={facts} />;
    default:
      // A fresh list per scope, so filter and selection never carry over.
      return <NoteList key={scopeHash(scope)} scope={scope} facts={facts} />;
  }
}

const PLAIN_DIARY_LIMIT = 200;

/** The newest diary entries as cards; stands in until the calendar view registers. */
function PlainDiaryList(p: PaneFacts & { date: string | null }): JSX.Element {
  const { repo } = useServices();
  const index = useIndex();
  const route = useRoute();
  const now = useClock();
  const entries = useMemo(() => {
    const days = [...index.diary.keys()]
      .filter((d) => p.date === null || d === p.date)
      .sort()
      .reverse();
    return days.flatMap((d) => index.diary.get(d) ?? []).slice(0, PLAIN_DIARY_LIMIT);
  }, [index, p.date]);
  return (
    <div class="note-list">
      <PaneHeader facts={p} title="日记" subtitle={`${entries.length} 篇`} />
      <div class="list-scroll">
        {entries.length === 0 ? (
          <EmptyState icon="diary" title="还没有日记" text="日记按天来写，写下今天的第一句吧。" />
        ) : (
          <div class="list-plain" role="listbox" aria-label="日记列表">
            {entries.map((n) => (
              <DiaryEntryCard
                key={n.id}
                note={n}
                selected={route.note === n.id}
                now={now}
                onActivate={(note) => goToNote(note.id)}
                onMenu={(note, at) => void noteMenu(repo, note, at)}
              />
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
