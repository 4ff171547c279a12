// The first screen of the next start: the notes at the head of the lists last on screen and the
// sidebar's figures, kept in the database while the window runs. Start-up reads just those notes
// and draws the workspace from them while the whole notebook is still being read, which on a big
// notebook takes longer than anything else. Once the notebook is in, the real figures take over.

import { deriveIndex, KV_FIRST_SCREEN, type DerivedIndex, type Repo, type TagCount } from "../../core/index";
import type { AppStore } from "./app-store";
import { asListScope, sortNotes, sourceNotes } from "./lists";
import { SCOPE_ALL, scopeHash, type Route, type RouteStore } from "./route";
import type { SortOrder } from "./settings";

/** Notes kept from the head of each list: more than the tallest window shows, even as a grid. */
export const FIRST_SCREEN_NOTES = 60;
/** Tags kept for the sidebar; a notebook with more shows the rest once it is loaded. */
export const FIRST_SCREEN_TAGS = 500;
/** How long after a change the record is brought up to date (it is also written on leaving). */
export const FIRST_SCREEN_SAVE_MS = 3000;
const FORMAT = 1;

/** The sidebar's figures. */
export interface NotebookCounts {
  readonly all: number;
  readonly diary: number;
  readonly todos: number;
  /** Notes and folders in the trash. */
  readonly trash: number;
  readonly folderTotal: ReadonlyMap<string, number>;
  /** By count, at most `FIRST_SCREEN_TAGS` when taken from a record. */
  readonly tags: readonly TagCount[];
  /** How many different tags there are. */
  readonly tagKinds: number;
}

/** The head of one list: its scope's fragment, the first notes' ids in order, its header count. */
export interface ListHead {
  readonly scope: string;
  readonly ids: readonly string[];
  readonly count: number;
}

export interface FirstScreen {
  readonly lists: readonly ListHead[];
  readonly counts: NotebookCounts;
}

/** The scope of a head that fits no list: every list waits for the whole notebook. */
export const NO_LIST = "";

/** The sidebar's figures when none were kept: every count is drawn as absent. */
export const NO_COUNTS: NotebookCounts = Object.freeze({
  all: 0,
  diary: 0,
  todos: 0,
  trash: 0,
  folderTotal: new Map<string, number>(),
  tags: [],
  tagKinds: 0,
});

/** What the state holds while only the first screen's notes are loaded. */
export interface EarlyScreen {
  readonly list: ListHead;
  readonly counts: NotebookCounts;
}

const countsMemo = new WeakMap<DerivedIndex, NotebookCounts>();

/** The sidebar's figures of a loaded notebook. */
export function countsOf(index: DerivedIndex): NotebookCounts {
  let counts = countsMemo.get(index);
  if (!counts) {
    let diary = 0;
    for (const list of index.diary.values()) diary += list.length;
    counts = {
      all: index.plain.length,
      diary,
      todos: index.openTodos,
      trash: index.trashed.length + index.trashedFolders.length,
      folderTotal: index.folderTotal,
      tags: index.tags,
      tagKinds: index.tags.length,
    };
    countsMemo.set(index, counts);
  }
  return counts;
}

/** The header count a list shows when it is not filtered. */
export function listCount(index: DerivedIndex, route: Route): number {
  const scope = asListScope(route.scope);
  if (!scope) return 0;
  return scope.kind === "trash" ? index.trashed.length + index.trashedFolders.length : sourceNotes(index, scope).length;
}

/** The first screen of `route`, and of all notes, which a start without a fragment shows. */
export function takeFirstScreen(index: DerivedIndex, route: Route, sort: SortOrder): FirstScreen {
  const lists: ListHead[] = [];
  for (const r of [route, { scope: SCOPE_ALL, note: null }]) {
    const scope = asListScope(r.scope);
    const hash = scopeHash(r.scope);
    if (!scope || lists.some((l) => l.scope === hash)) continue;
    const ids = sortNotes(sourceNotes(index, scope), sort, scope.kind === "trash")
      .slice(0, FIRST_SCREEN_NOTES)
      .map((n) => n.id);
    if (r.note !== null && !ids.includes(r.note)) ids.push(r.note);
    lists.push({ scope: hash, ids, count: listCount(index, r) });
  }
  const counts = countsOf(index);
  return { lists, counts: { ...counts, tags: counts.tags.slice(0, FIRST_SCREEN_TAGS) } };
}

/** The list head that fits `route`, with the open note added; null when nothing fits. */
export function headFor(screen: FirstScreen, route: Route): ListHead | null {
  const hash = scopeHash(route.scope);
  const list = screen.lists.find((l) => l.scope === hash);
  if (!list) return null;
  return route.note === null || list.ids.includes(route.note) ? list : { ...list, ids: [...list.ids, route.note] };
}

/** The stored form: plain data only, the maps as pairs. */
function toStored(screen: FirstScreen): unknown {
  const c = screen.counts;
  return {
    v: FORMAT,
    lists: screen.lists,
    counts: { ...c, folderTotal: [...c.folderTotal], tags: c.tags.map((t) => [t.tag, t.count]) },
  };
}

const isCount = (v: unknown): v is number => typeof v === "number" && Number.isSafeInteger(v) && v >= 0;
const isPair = (v: unknown): v is [string, number] =>
  Array.isArray(v) && v.length === 2 && typeof v[0] === "string" && isCount(v[1]);

function readHead(v: unknown): ListHead | null {
  if (typeof v !== "object" || v === null) return null;
  const { scope, ids, count } = v as Record<string, unknown>;
  if (typeof scope !== "string" || !isCount(count) || !Array.isArray(ids) || ids.length > FIRST_SCREEN_NOTES + 1)
    return null;
  return ids.every((id) => typeof id === "string") ? { scope, ids: ids as string[], count } : null;
}

/** A stored record read back, or null when it is missing, of another format or damaged. */
export function readFirstScreen(value: unknown): FirstScreen | null {
  if (typeof value !== "object" || value === null) return null;
  const { v, lists, counts } = value as Record<string, unknown>;
  if (v !== FORMAT || !Array.isArray(lists) || typeof counts !== "object" || counts === null) return null;
  const heads = lists.map(readHead);
  if (heads.some((h) => h === null)) return null;
  const c = counts as Record<string, unknown>;
  const figures = [c.all, c.diary, c.todos, c.trash, c.tagKinds];
  if (!figures.every(isCount) || !Array.isArray(c.folderTotal) || !Array.isArray(c.tags)) return null;
  if (!c.folderTotal.every(isPair) || !c.tags.every(isPair) || c.tags.length > FIRST_SCREEN_TAGS) return null;
  return {
    lists: heads as ListHead[],
    counts: {
      all: c.all as number,
      diary: c.diary as number,
      todos: c.todos as number,
      trash: c.trash as number,
      tagKinds: c.tagKinds as number,
      folderTotal: new Map(c.folderTotal as [string, number][]),
      tags: (c.tags as [string, number][]).map(([tag, count]) => ({ tag, count })),
    },
  };
}

/** Reads the stored record; a damaged one counts as none. */
export async function loadFirstScreen(repo: Repo): Promise<FirstScreen | null> {
  return readFirstScreen(await repo.getKv(KV_FIRST_SCREEN));
}

/** What keeping the record up to date needs from the window. */
export interface FirstScreenSource {
  /** The current first screen, or null while there is none to take (the notebook is not loaded). */
  take(): FirstScreen | null;
  /** Calls back on every change that may move the first screen; returns the unsubscribe. */
  onChange(listener: () => void): () => void;
}

/**
 * Writes the record a few seconds after changes, and at once when the page is hidden or left, so
 * that the next start draws what this one showed last. Returns the function that stops it.
 */
export function keepFirstScreen(repo: Repo, source: FirstScreenSource, saveMs = FIRST_SCREEN_SAVE_MS): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let written = "";
  // Leaving the page waits for the save; with nothing changed there is nothing to work out.
  let changed = true;
  const save = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    if (!changed) return;
    const screen = source.take();
    if (!screen) return;
    changed = false;
    const stored = toStored(screen);
    const text = JSON.stringify(stored);
    if (text === written) return;
    written = text;
    // A missed write only makes the next first screen older; the full notebook follows it anyway.
    repo.setKv(KV_FIRST_SCREEN, stored).catch(() => {
      written = "";
      changed = true;
    });
  };
  const soon = () => {
    changed = true;
    timer ??= setTimeout(save, saveMs);
  };
  const onHidden = () => {
    if (document.visibilityState === "hidden") save();
  };
  const off = source.onChange(soon);
  const hasDocument = typeof document !== "undefined";
  if (hasDocument) {
    document.addEventListener("visibilitychange", onHidden);
    addEventListener("pagehide", save);
  }
  soon();
  return () => {
    off();
    if (timer !== null) clearTimeout(timer);
    if (hasDocument) {
      document.removeEventListener("visibilitychange", onHidden);
      removeEventListener("pagehide", save);
    }
  };
}

/**
 * The window's first screen: taken from its state and route once the whole notebook is in, and
 * only while `writable` says this window may still write the database.
 */
export function windowFirstScreen(store: AppStore, routeStore: RouteStore, writable: () => boolean): FirstScreenSource {
  return {
    take() {
      const s = store.get();
      if (s.firstScreen || !writable()) return null;
      return takeFirstScreen(deriveIndex(s.notes, s.folders), routeStore.current(), s.settings.sort);
    },
    onChange(listener) {
      let last = store.get();
      const offStore = store.subscribe((s) => {
        const moved = s.notes !== last.notes || s.folders !== last.folders || s.settings.sort !== last.settings.sort;
        last = s;
        if (moved) listener();
      });
      const offRoute = routeStore.subscribe(listener);
      return () => {
        offStore();
        offRoute();
      };
    },
  };
}
