// The note list of the scopes all, folder, tag and trash: filter, sort and display menu, date
// groups, multi-selection with its bulk bar, and a windowed list or grid that draws only the
// cards on screen, so ten thousand notes scroll like ten.

import type { JSX } from "preact";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { TRASH_RETENTION_DAYS, type Folder, type Note } from "../../core/index";
import { FolderActions, NoteActions, startNote } from "../actions/note-actions";
import { appStore } from "../app/app-store";
import { registry } from "../app/registry";
import * as slots from "../app/slots";
import { type PaneFacts } from "../app/slots";
import { useAppState, useIndex, useRoute } from "../app/hooks";
import { useServices } from "../app/services";
import { Icon } from "../toolkit/icons";
import { afterPaint, layoutMode, useClock } from "../app/layout";
import { autoOpenNote, groupList, sortNotes, sourceNotes, type ListScope } from "../app/lists";
import { noteMenu, templateMenu } from "./menus";
import { followRoute, goToNote, noteRoute } from "../app/nav";
import { Highlighted, NoteCard } from "./note-card";
import { PaneHeader } from "./pane-header";
import { scopeHash } from "../app/route";
import { findFolders, hitSnippet, narrowingFinder, searchNeedles, warmSearch, type FoundNote } from "./search";
import type { ListLayout, SortOrder } from "../app/settings";
import { Button, EmptyState, IconButton } from "../toolkit/controls";
import { openMenu, type MenuAnchor } from "../toolkit/menu";
import { rowOffsets, scrollToShow, visibleRange } from "./virtual-rows";

/** Row heights of the windowed list, in px; the style sheet draws cards to these. */
export const LIST_CARD_HEIGHT = 112;
export const GRID_CARD_HEIGHT = 168;
export const GRID_GAP = 10;
export const GRID_MIN_COLUMN = 150;
export const GROUP_HEIGHT = 34;
const LIST_PADDING = 10;
/** Keys that move the focus to the next or previous card; a grid also takes the sideways ones. */
const LIST_STEPS: Readonly<Record<string, number>> = { ArrowDown: 1, ArrowUp: -1 };
const GRID_STEPS: Readonly<Record<string, number>> = { ...LIST_STEPS, ArrowRight: 1, ArrowLeft: -1 };

type Row =
  | { readonly kind: "group"; readonly label: string }
  /** `count` cards from position `first` of the listed notes. */
  | { readonly kind: "cards"; readonly first: number; readonly count: number };

interface Listing {
  readonly notes: readonly Note[];
  readonly groups: readonly { label: string | null; notes: readonly Note[] }[];
  /** While filtering: the hit of each listed note, whose excerpt is cut when its card is drawn. */
  readonly found: readonly FoundNote[] | null;
  readonly needles: readonly string[];
}

type Finder = ReturnType<typeof narrowingFinder>;

function listing(
  source: readonly Note[],
  filter: string,
  sort: SortOrder,
  inTrash: boolean,
  now: number,
  find: Finder,
): Listing {
  if (filter.trim() !== "") {
    const { hits, query } = find(source, filter);
    const notes = hits.map((h) => h.note);
    return {
      notes,
      groups: notes.length ? [{ label: null, notes }] : [],
      found: hits,
      needles: searchNeedles(query),
    };
  }
  const sorted = sortNotes(source, sort, inTrash);
  return { notes: sorted, groups: groupList(sorted, sort, inTrash, now), found: null, needles: [] };
}

// Excerpts are cut for drawn cards only, once per hit.
const snippets = new WeakMap<FoundNote, string | null>();
function snippetOf(hit: FoundNote | undefined): string | null {
  if (!hit) return null;
  let s = snippets.get(hit);
  if (s === undefined) {
    s = hitSnippet(hit);
    snippets.set(hit, s);
  }
  return s;
}

function buildRows(list: Listing, columns: number): Row[] {
  const rows: Row[] = [];
  let first = 0;
  for (const g of list.groups) {
    if (g.label !== null) rows.push({ kind: "group", label: g.label });
    for (let i = 0; i < g.notes.length; i += columns) {
      rows.push({ kind: "cards", first: first + i, count: Math.min(columns, g.notes.length - i) });
    }
    first += g.notes.length;
  }
  return rows;
}

/** The row that draws the card at a position of the listed notes, or -1. */
function rowOfCard(rows: readonly Row[], at: number): number {
  if (at < 0) return -1;
  return rows.findIndex((r) => r.kind === "cards" && at >= r.first && at < r.first + r.count);
}

function rowHeight(row: Row, grid: boolean): number {
  if (row.kind === "group") return GROUP_HEIGHT;
  return grid ? GRID_CARD_HEIGHT + GRID_GAP : LIST_CARD_HEIGHT;
}

function scopeTitle(scope: ListScope, folders: ReadonlyMap<string, Folder>): string {
  switch (scope.kind) {
    case "folder":
      return folders.get(scope.id)?.name ?? "文件夹";
    case "tag":
      return `#${scope.tag}`;
    case "trash":
      return "回收站";
    case "all":
      return "全部笔记";
  }
}

function emptyText(scope: ListScope, filter: string): { title: string; text: string; write: boolean } {
  if (filter.trim() !== "")
    return {
      title: `没有找到「${filter.trim()}」`,
      text: "换个关键词试试，或者按 Ctrl/⌘ + K 在所有笔记里搜。",
      write: false,
    };
  switch (scope.kind) {
    case "trash":
      return {
        title: "回收站是空的",
        text: `删除的笔记会在这里保留 ${TRASH_RETENTION_DAYS} 天，之后自动清除。`,
        write: false,
      };
    case "tag":
      return { title: "没有带这个标签的笔记", text: "在笔记正文里写 #标签 就会出现在这里。", write: true };
    case "folder":
      return { title: "这个文件夹还是空的", text: "在这个文件夹里新建笔记，或者把别处的笔记拖进来。", write: true };
    case "all":
      return { title: "还没有笔记", text: "点上面的「+」，写下第一个字。", write: true };
  }
}

function useWidthAndHeight(el: { current: HTMLElement | null }): { width: number; height: number } {
  const [size, setSize] = useState({ width: 0, height: 0 });
  useLayoutEffect(() => {
    const node = el.current;
    if (!node) return;
    const measure = () =>
      setSize((s) =>
        s.width === node.clientWidth && s.height === node.clientHeight
          ? s
          : { width: node.clientWidth, height: node.clientHeight },
      );
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(node);
    return () => ro.disconnect();
  }, []);
  return size;
}

export function NoteList({ scope, facts }: { scope: ListScope; facts: PaneFacts }): JSX.Element {
  const { repo } = useServices();
  const index = useIndex();
  const folders = useAppState((s) => s.folders);
  const sort = useAppState((s) => s.settings.sort);
  const layout = useAppState((s) => s.settings.layout);
  const hasDraft = useAppState((s) => s.draft !== null);
  const earlyList = useAppState((s) => s.firstScreen?.list ?? null);
  const route = useRoute();
  const now = useClock();
  const [filter, setFilter] = useState("");
  const [selection, setSelection] = useState<ReadonlySet<string>>(() => new Set());
  const [selecting, setSelecting] = useState(false);
  const inTrash = scope.kind === "trash";
  const grid = layout === "grid";

  const source = useMemo(() => sourceNotes(index, scope), [index, scope]);
  const filtering = filter.trim() !== "";
  // Newest first once per source, so that each filter keystroke only buckets its hits by score;
  // not at all while no filter is typed (a sync brings a new source every page).
  const newestFirst = useMemo(
    () => (filtering ? [...source].sort((a, b) => b.updatedAt - a.updatedAt) : source),
    [source, filtering],
  );
  const find = useMemo(narrowingFinder, []);
  // The day of "now" only matters for date groups; recompute them when the day label could change.
  // Apart from the filter, so that clearing it does not sort and group all notes again.
  const unfiltered = useMemo(
    () => listing(source, "", sort, inTrash, now, find),
    [source, sort, inTrash, Math.floor(now / 60_000)],
  );
  const filtered = useMemo(
    () => (filtering ? listing(newestFirst, filter, sort, inTrash, now, find) : null),
    [newestFirst, filter],
  );
  const list = filtered ?? unfiltered;

  const scroller = useRef<HTMLDivElement>(null);
  const region = useRef<HTMLDivElement>(null);
  const size = useWidthAndHeight(scroller);
  const [scrollTop, setScrollTop] = useState(0);
  const columns = grid
    ? Math.max(1, Math.floor((size.width - 2 * LIST_PADDING + GRID_GAP) / (GRID_MIN_COLUMN + GRID_GAP)))
    : 1;
  // Trashed folders are filtered by name, as the notes below them are by their text.
  const trashedFolders = useMemo(
    () => (!inTrash ? null : filter.trim() === "" ? index.trashedFolders : findFolders(index.trashedFolders, filter)),
    [inTrash, index.trashedFolders, filter],
  );
  const rows = useMemo(() => buildRows(list, columns), [list, columns]);
  const offsets = useMemo(() => rowOffsets(rows.map((r) => rowHeight(r, grid))), [rows, grid]);
  const regionTop = region.current?.offsetTop ?? 0;
  // When the listed notes change (a filter keystroke), the first frame draws only the rows on
  // screen; the rows kept above and below for scrolling follow once it is painted.
  const [padded, setPadded] = useState(rows);
  useEffect(() => {
    if (padded === rows) return;
    return afterPaint(() => setPadded(rows));
  }, [rows]);
  const range = visibleRange(offsets, scrollTop - regionTop, size.height || 800, padded === rows ? undefined : 0);
  // Scrolling re-renders only when the drawn rows change, not at every scroll event.
  const drawn = useRef({ offsets, regionTop, height: size.height, range });
  drawn.current = { offsets, regionTop, height: size.height, range };
  const onScroll = useCallback((ev: Event) => {
    const top = (ev.currentTarget as HTMLElement).scrollTop;
    const d = drawn.current;
    const next = visibleRange(d.offsets, top - d.regionTop, d.height || 800);
    if (next.start !== d.range.start || next.end !== d.range.end) setScrollTop(top);
  }, []);

  // Ids leave the selection when they are no longer listed.
  useEffect(() => {
    if (selection.size === 0) return;
    const listed = new Set(list.notes.map((n) => n.id));
    const kept = [...selection].filter((id) => listed.has(id));
    if (kept.length !== selection.size) setSelection(new Set(kept));
  }, [list]);

  // Wide layout: with nothing open, open the first note of the list, once the list is painted
  // (building the editor takes longer than drawing the cards).
  useEffect(() => {
    const id = autoOpenNote(scope, route, {
      wide: facts.layout === "wide",
      hasDraft,
      filter,
      first: list.notes[0]?.id ?? null,
    });
    // Opened as any note is, so a tag list's newest diary entry is shown on its diary day. The
    // width is asked again then: its media query reports a change only with the next frame, and
    // a window made narrow meanwhile shows the list, not a note nobody chose.
    if (id !== null)
      return afterPaint(() => {
        if (layoutMode() === "wide") followRoute(route, noteRoute(id));
      });
  }, [facts.layout, route, hasDraft, filter, list]);

  // The open note's card scrolls into view with the least movement.
  useEffect(() => {
    const el = scroller.current;
    if (!el || route.note === null) return;
    const at = list.notes.findIndex((n) => n.id === route.note);
    if (at < 0) return;
    const row = rowOfCard(rows, at);
    if (row < 0) return;
    const target = scrollToShow(offsets, row, el.scrollTop - regionTop, el.clientHeight);
    if (target !== null) el.scrollTop = target + regionTop;
  }, [route.note]);

  // The searchable texts are worked out while the page is idle, once the whole notebook is in,
  // so that the first filter keystroke does not pay for them.
  const partial = useAppState((s) => s.firstScreen !== null);
  useEffect(() => (partial ? undefined : warmSearch(source)), [partial, source]);
  const focusWanted = useRef<string | null>(null);
  useLayoutEffect(() => {
    const id = focusWanted.current;
    if (!id) return;
    const card = scroller.current?.querySelector<HTMLElement>(`[data-note-id="${CSS.escape(id)}"]`);
    if (card) {
      focusWanted.current = null;
      card.focus({ preventScroll: true });
    }
  });

  // Selecting the whole list waits for the whole notebook: until then the list is only its head.
  const [wantAll, setWantAll] = useState(false);
  useEffect(() => {
    if (!wantAll) return;
    setWantAll(false);
    setSelection(new Set(list.notes.map((n) => n.id)));
  }, [wantAll]);
  const selectAll = () => void appStore.whenNotebookLoaded().then(() => setWantAll(true));

  const leaveSelection = () => {
    setSelecting(false);
    setSelection(new Set());
  };
  const enterSelection = useCallback((note: Note) => {
    setSelecting(true);
    setSelection(new Set([note.id]));
    navigator.vibrate?.(8);
  }, []);
  const toggle = useCallback(
    (note: Note) =>
      setSelection((s) => {
        const next = new Set(s);
        if (!next.delete(note.id)) next.add(note.id);
        return next;
      }),
    [],
  );
  // Stable handlers, so that cards whose own inputs did not change are not drawn again.
  const mode = useRef({ selecting, inTrash });
  mode.current = { selecting, inTrash };
  const onActivate = useCallback((note: Note) => (mode.current.selecting ? toggle(note) : goToNote(note.id)), []);
  const onMenu = useCallback(
    (note: Note, at: MenuAnchor) =>
      void noteMenu(repo, note, at, mode.current.inTrash ? undefined : () => enterSelection(note)),
    [],
  );

  const onListKey = (e: KeyboardEvent) => {
    if (e.key === "Escape" && selecting) {
      e.stopPropagation();
      leaveSelection();
      return;
    }
    const step = (grid ? GRID_STEPS : LIST_STEPS)[e.key];
    if (step === undefined) return;
    const id = (document.activeElement as HTMLElement | null)?.dataset?.noteId;
    if (!id) return;
    e.preventDefault();
    const at = list.notes.findIndex((n) => n.id === id);
    const next = list.notes[Math.min(list.notes.length - 1, Math.max(0, at + step))];
    if (!next || next.id === id) return;
    const row = rowOfCard(rows, list.notes.indexOf(next));
    const el = scroller.current;
    if (el && row >= 0) {
      const target = scrollToShow(offsets, row, el.scrollTop - regionTop, el.clientHeight);
      if (target !== null) {
        el.scrollTop = target + regionTop;
        setScrollTop(el.scrollTop);
      }
    }
    focusWanted.current = next.id;
    const card = scroller.current?.querySelector<HTMLElement>(`[data-note-id="${CSS.escape(next.id)}"]`);
    if (card) {
      focusWanted.current = null;
      card.focus({ preventScroll: true });
    }
  };

  // While only the first screen is loaded, the header keeps the last start's count.
  const early =
    earlyList !== null && earlyList.scope === scopeHash(scope) && filter.trim() === "" ? earlyList.count : null;
  const count = early ?? (inTrash ? index.trashed.length + index.trashedFolders.length : list.notes.length);
  const subtitle = inTrash
    ? `${count} 项 · ${TRASH_RETENTION_DAYS} 天后自动清除`
    : filter.trim() !== ""
      ? `找到 ${list.notes.length} 篇`
      : `${count} 篇`;
  const title = scopeTitle(scope, folders);
  const folderLabel = (n: Note): string | null =>
    n.diaryDate !== null
      ? "日记"
      : scope.kind !== "folder" && n.folderId !== null
        ? (index.folderPath.get(n.folderId) ?? null)
        : null;

  const sortMenu = (anchor: Element) => {
    const set = (patch: { sort?: SortOrder; layout?: ListLayout }) => appStore.updateSettings(patch);
    void openMenu(
      anchor,
      [
        { header: "排序" },
        { label: "最近修改", checked: sort === "updated", onSelect: () => set({ sort: "updated" }) },
        { label: "创建时间", checked: sort === "created", onSelect: () => set({ sort: "created" }) },
        { label: "标题", checked: sort === "title", onSelect: () => set({ sort: "title" }) },
        { divider: true },
        { header: "显示" },
        { label: "列表", icon: "list", checked: layout === "list", onSelect: () => set({ layout: "list" }) },
        { label: "网格", icon: "grid", checked: layout === "grid", onSelect: () => set({ layout: "grid" }) },
      ],
      "end",
    );
  };

  const actions = selecting ? (
    <Button size="sm" variant="ghost" onClick={leaveSelection}>
      完成
    </Button>
  ) : inTrash ? (
    <Button size="sm" variant="danger" disabled={count === 0} onClick={() => void NoteActions.emptyTrash(repo)}>
      清空
    </Button>
  ) : (
    <>
      <IconButton label="排序和显示" icon="sort" haspopup onClick={(e) => sortMenu(e.currentTarget as Element)} />
      <IconButton
        label="用模板新建"
        icon="template"
        haspopup
        onClick={(e) => void templateMenu(e.currentTarget as Element)}
      />
      <IconButton label="新建笔记" icon="plus" onClick={() => startNote()} />
    </>
  );

  const empty = list.notes.length === 0 && !(trashedFolders && trashedFolders.length > 0);
  const e = emptyText(scope, filter);
  const SyncBanner = registry.get(slots.SyncBanner);
  const selectedIds = [...selection];
  const allSelected = selection.size > 0 && selection.size === list.notes.length;
  const allPinned = selectedIds.length > 0 && selectedIds.every((id) => appStore.get().notes.get(id)?.pinned === true);
  const bulk = async (run: () => Promise<void>) => {
    await run();
    leaveSelection();
  };

  return (
    <div class={`note-list${selecting ? " is-selecting" : ""}`}>
      <PaneHeader facts={facts} title={title} subtitle={subtitle} actions={actions} />
      <div class="filter">
        <Icon name="search" size={16} class="filter-icon" />
        <input
          type="search"
          class="filter-input"
          value={filter}
          placeholder={scope.kind === "all" ? "筛选笔记" : `在「${title}」里筛选`}
          aria-label="筛选当前列表"
          onInput={(ev) => setFilter((ev.currentTarget as HTMLInputElement).value)}
          onKeyDown={(ev) => {
            if (ev.key === "Escape" && filter !== "") {
              ev.stopPropagation();
              setFilter("");
            }
          }}
        />
        {filter !== "" && (
          <IconButton label="清除" icon="close" size={14} class="filter-clear" onClick={() => setFilter("")} />
        )}
      </div>
      <div ref={scroller} class="list-scroll" onScroll={onScroll}>
        {scope.kind === "all" && filter.trim() === "" && SyncBanner && <SyncBanner />}
        {trashedFolders && trashedFolders.length > 0 && (
          // Beside the list box, not in it: a folder row is no note to pick, and holds buttons.
          <div class="trash-folders" role="group" aria-labelledby="trash-folders-label">
            <div class="list-group" id="trash-folders-label">
              文件夹
            </div>
            {trashedFolders.map((folder) => (
              <div key={folder.id} class="trash-folder">
                <Icon name="folder" size={16} />
                <span class="trash-folder-name">
                  <Highlighted text={folder.name} needles={list.needles} />
                </span>
                <Button size="sm" onClick={() => void FolderActions.restore(repo, folder.id)}>
                  恢复
                </Button>
                <IconButton label="永久删除" icon="trash" onClick={() => void FolderActions.purge(repo, folder.id)} />
              </div>
            ))}
          </div>
        )}
        {empty ? (
          <EmptyState
            icon={inTrash ? "trash" : filter.trim() !== "" ? "search" : "notes"}
            title={e.title}
            text={e.text}
            action={e.write ? { label: "写第一篇", run: () => startNote() } : undefined}
          />
        ) : list.notes.length === 0 ? null : (
          <div
            ref={region}
            class={`list-region${grid ? " is-grid" : ""}`}
            role="listbox"
            aria-label="笔记列表"
            aria-multiselectable={selecting ? "true" : undefined}
            style={`height:${offsets[offsets.length - 1] + 2 * LIST_PADDING}px`}
            onKeyDown={onListKey}
          >
            {rows.slice(range.start, range.end).map((row, k) => {
              const i = range.start + k;
              const top = offsets[i] + LIST_PADDING;
              if (row.kind === "group") {
                return (
                  <div key={`g${i}`} class="list-group" role="presentation" style={`top:${top}px`}>
                    {row.label}
                  </div>
                );
              }
              // Keyed by the first note drawn, so that when the hits shift the notes keep their cards
              // (moved, not drawn anew).
              return (
                <div
                  key={`c${list.notes[row.first].id}`}
                  class="list-row"
                  role="presentation"
                  style={`top:${top}px;--cols:${columns}`}
                >
                  {list.notes.slice(row.first, row.first + row.count).map((n, j) => (
                    <NoteCard
                      key={n.id}
                      note={n}
                      selected={route.note === n.id}
                      checked={selection.has(n.id)}
                      selecting={selecting}
                      grid={grid}
                      inTrash={inTrash}
                      now={now}
                      folderLabel={folderLabel(n)}
                      snippet={snippetOf(list.found?.[row.first + j])}
                      needles={list.needles}
                      onActivate={onActivate}
                      onMenu={onMenu}
                      onLongPress={enterSelection}
                    />
                  ))}
                </div>
              );
            })}
          </div>
        )}
      </div>
      {selecting && (
        <div class="bulk-bar" role="toolbar" aria-label="批量操作">
          <Button size="sm" variant="ghost" onClick={() => (allSelected ? setSelection(new Set()) : selectAll())}>
            {`已选 ${selection.size}`}
          </Button>
          <div class="bulk-actions">
            {inTrash ? (
              <>
                <Button
                  size="sm"
                  icon="restore"
                  disabled={selection.size === 0}
                  onClick={() => void bulk(() => NoteActions.restore(repo, selectedIds))}
                >
                  恢复
                </Button>
                <Button
                  size="sm"
                  variant="danger"
                  icon="trash"
                  disabled={selection.size === 0}
                  onClick={() => void bulk(() => NoteActions.purge(repo, selectedIds))}
                >
                  永久删除
                </Button>
              </>
            ) : (
              <>
                <Button
                  size="sm"
                  icon="pin"
                  disabled={selection.size === 0}
                  onClick={() => void bulk(() => NoteActions.pin(repo, selectedIds, !allPinned))}
                >
                  {allPinned ? "取消置顶" : "置顶"}
                </Button>
                <Button
                  size="sm"
                  icon="move"
                  disabled={selection.size === 0}
                  onClick={() => void bulk(() => NoteActions.move(repo, selectedIds))}
                >
                  移动到…
                </Button>
                <Button
                  size="sm"
                  variant="danger"
                  icon="trash"
                  disabled={selection.size === 0}
                  onClick={() => void bulk(() => NoteActions.trash(repo, selectedIds))}
                >
                  移到回收站
                </Button>
              </>
            )}
          </div>
        </div>
      )}
    </div>
  );
}
