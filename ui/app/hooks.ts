// Preact hooks over the window's state: a view selects what it needs and re-renders only when
// that value changes identity.

import { useLayoutEffect, useReducer, useRef } from "preact/hooks";
import { deriveIndex, type DerivedIndex } from "../../core/index";
import { appStore, type AppState, type AppStore } from "./app-store";
import { countsOf, type NotebookCounts } from "./first-screen";
import { afterPaint } from "./layout";
import { routes } from "./nav";
import type { Route } from "./route";

/** Subscribes to a slice of the application state. */
export function useAppState<T>(selector: (state: AppState) => T, store: AppStore = appStore): T {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  const selected = selector(store.get());
  const last = useRef(selected);
  const sel = useRef(selector);
  last.current = selected;
  sel.current = selector;
  // Subscribed as the view is committed, not after the next paint: a state that changes in
  // between (the whole notebook landing after the first screen) reaches the view at once.
  useLayoutEffect(() => {
    const check = (state: AppState) => {
      if (!Object.is(sel.current(state), last.current)) bump(0);
    };
    const off = store.subscribe(check);
    check(store.get()); // a change between render and subscription
    return off;
  }, [store]);
  return selected;
}

/** The derived index of the current notes and folders (memoised on their identity). */
export function useIndex(): DerivedIndex {
  const notes = useAppState((s) => s.notes);
  const folders = useAppState((s) => s.folders);
  return deriveIndex(notes, folders);
}

/** The derived index and the sidebar's figures (the last start's while only the first screen is in). */
export interface SidebarFigures {
  readonly index: DerivedIndex;
  readonly counts: NotebookCounts;
}

/**
 * The sidebar's index and figures. When the whole notebook lands they stay what the sidebar shows
 * until the frame after, so that the list the user waits for is drawn first, without hundreds of
 * folder rows getting their figures in the same frame.
 */
export function useSidebarFigures(store: AppStore = appStore): SidebarFigures {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  const shown = useRef<{ state: AppState; figures: SidebarFigures | null } | null>(null);
  shown.current ??= { state: store.get(), figures: null };
  useLayoutEffect(() => {
    let live = true;
    let pending = false;
    let waiting: (() => void) | null = null;
    const take = () => {
      waiting = null;
      shown.current = { state: store.get(), figures: null };
      bump(0);
    };
    // Decided once the state has settled: the notebook lands in several changes in one go.
    const decide = () => {
      pending = false;
      const was = shown.current!.state;
      const state = store.get();
      if (!live || waiting) return;
      if (state.notes === was.notes && state.folders === was.folders && state.firstScreen === was.firstScreen) return;
      if (was.firstScreen !== null && state.firstScreen === null) waiting = afterPaint(take);
      else take();
    };
    const off = store.subscribe(() => {
      if (pending) return;
      pending = true;
      queueMicrotask(decide);
    });
    decide(); // a change between render and subscription
    return () => {
      live = false;
      off();
      waiting?.();
    };
  }, [store]);
  const current = shown.current;
  if (current.figures === null) {
    const { notes, folders, firstScreen } = current.state;
    const index = deriveIndex(notes, folders);
    current.figures = { index, counts: firstScreen ? firstScreen.counts : countsOf(index) };
  }
  return current.figures;
}

/** The current route. */
export function useRoute(): Route {
  const store = routes();
  const [, bump] = useReducer((n: number) => n + 1, 0);
  const route = store.current();
  const last = useRef(route);
  last.current = route;
  useLayoutEffect(() => {
    const check = () => {
      if (store.current() !== last.current) bump(0);
    };
    const off = store.subscribe(check);
    check();
    return off;
  }, [store]);
  return route;
}
