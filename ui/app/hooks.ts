// Preact hooks over the window's state: a view selects what it needs and re-renders only when
// that value changes identity.

import { useLayoutEffect, useReducer, useRef } from "preact/hooks";
import { deriveIndex, type DerivedIndex } from "../../core/index";
import { appStore, type AppState, type AppStore } from "./app-store";
import { countsOf, type NotebookCounts } from "./first-screen";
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

/** The sidebar's figures: the last start's while only the first screen is loaded. */
export function useCounts(): NotebookCounts {
  const index = useIndex();
  const early = useAppState((s) => s.firstScreen);
  return early ? early.counts : countsOf(index);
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
