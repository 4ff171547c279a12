// The window's route store and the route operations that need the application state.

import { deriveIndex, folderSubtree } from "../../core/index";
import { appStore } from "./app-store";
import { RouteStore, routeHash, scopeForNote, windowHistory, type Route, type Scope } from "./route";

let store: RouteStore | null = null;

/** The window's route store, made on first use (so modules load where there is no window). */
export function routes(): RouteStore {
  store ??= new RouteStore(windowHistory());
  return store;
}

/** For tests and benchmarks that drive routing without a browser history. */
export function setRouteStore(next: RouteStore): void {
  store = next;
}

export function currentRoute(): Route {
  return routes().current();
}

export function navigate(route: Route, replace = false): void {
  routes().navigate(route, replace);
}

/**
 * A move the workspace makes by itself (replacing), decided while `seen` was shown. Effects run
 * late, so by then the user may have moved on; that newer route gets a decision of its own, and
 * this one is dropped rather than undoing it.
 */
export function followRoute(seen: Route, next: Route): void {
  if (routeHash(currentRoute()) === routeHash(seen)) navigate(next, true);
}

/** Where opening a note leads: the scope that suits it; an id not in the state (a draft) keeps the scope. */
export function noteRoute(id: string): Route {
  const { notes, folders } = appStore.get();
  const current = currentRoute().scope;
  const note = notes.get(id);
  const scope = note
    ? scopeForNote(note, current, (folderId) => folderSubtree(deriveIndex(notes, folders).tree, folderId))
    : current;
  return { scope, note: id };
}

/** Opens a note in the scope that suits it. */
export function goToNote(id: string, replace = false): void {
  navigate(noteRoute(id), replace);
}

/** Closes the open note, replacing the history entry. */
export function closeNote(): void {
  routes().closeNote();
}

/** Shows a scope with no note. */
export function showScope(scope: Scope): void {
  routes().showScope(scope);
}

/** The editor's back-to-list: back through history to the list, else close the note in place. */
export function backToList(): void {
  routes().backToList();
}
