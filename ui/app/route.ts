// What the workspace shows — the list's scope and the open note — kept in the location fragment,
// so the browser's back and forward buttons walk through it. One route store per window.

import type { Note } from "../../core/index";

export type Scope =
  | { readonly kind: "all" }
  | { readonly kind: "folder"; readonly id: string }
  | { readonly kind: "tag"; readonly tag: string }
  | { readonly kind: "diary"; readonly date: string | null }
  | { readonly kind: "todo" }
  | { readonly kind: "trash" };

export interface Route {
  readonly scope: Scope;
  /** The open note (possibly a draft not stored yet), or null. */
  readonly note: string | null;
}

export const SCOPE_ALL: Scope = Object.freeze({ kind: "all" });
export const DEFAULT_ROUTE: Route = Object.freeze({ scope: SCOPE_ALL, note: null });

const DAY_SHAPE = /^\d{4}-\d{2}-\d{2}$/;

function decode(segment: string): string {
  try {
    return decodeURIComponent(segment);
  } catch {
    return segment;
  }
}

/** Reads a fragment; no fragment is rejected, unknown words give scope all. */
export function parseRoute(hash: string): Route {
  const body = hash.startsWith("#/") ? hash.slice(2) : hash.startsWith("#") ? hash.slice(1) : hash;
  const seg = body
    .split("/")
    .filter((s) => s !== "")
    .map(decode);
  let scope: Scope = SCOPE_ALL;
  let cursor = 1;
  switch (seg[0]) {
    case "folder":
      if (seg.length > 1) {
        scope = { kind: "folder", id: seg[1] };
        cursor = 2;
      }
      break;
    case "tag":
      if (seg.length > 1) {
        scope = { kind: "tag", tag: seg[1] };
        cursor = 2;
      }
      break;
    case "diary":
      if (seg.length > 1 && DAY_SHAPE.test(seg[1])) {
        scope = { kind: "diary", date: seg[1] };
        cursor = 2;
      } else scope = { kind: "diary", date: null };
      break;
    case "todo":
      scope = { kind: "todo" };
      break;
    case "trash":
      scope = { kind: "trash" };
      break;
  }
  const note = seg[cursor] === "n" && seg.length > cursor + 1 ? seg[cursor + 1] : null;
  return { scope, note };
}

/** The fragment of a scope, without a note. */
export function scopeHash(scope: Scope): string {
  switch (scope.kind) {
    case "all":
      return "#/all";
    case "folder":
      return `#/folder/${encodeURIComponent(scope.id)}`;
    case "tag":
      return `#/tag/${encodeURIComponent(scope.tag)}`;
    case "diary":
      return scope.date ? `#/diary/${scope.date}` : "#/diary";
    case "todo":
      return "#/todo";
    case "trash":
      return "#/trash";
  }
}

/** The fragment of a route. */
export function routeHash(route: Route): string {
  const base = scopeHash(route.scope);
  return route.note === null ? base : `${base}/n/${encodeURIComponent(route.note)}`;
}

/** Two scopes are equal when their fragments are. */
export function sameScope(a: Scope, b: Scope): boolean {
  return scopeHash(a) === scopeHash(b);
}

/**
 * The scope to show a note in, given the current one. `subtree` gives a folder and its live
 * descendants, so a note in a subfolder keeps the folder scope.
 */
export function scopeForNote(note: Note, current: Scope, subtree: (folderId: string) => ReadonlySet<string>): Scope {
  if (note.deletedAt !== null) return { kind: "trash" };
  if (note.diaryDate !== null) return { kind: "diary", date: note.diaryDate };
  if (current.kind === "folder" && note.folderId !== null && subtree(current.id).has(note.folderId)) return current;
  if (current.kind === "tag" && note.tags.includes(current.tag)) return current;
  if (current.kind === "all" || current.kind === "todo") return current;
  return SCOPE_ALL;
}

/** The browser facilities a route store drives; a fake one serves the tests. */
export interface HistoryPort {
  hash(): string;
  state(): unknown;
  push(state: unknown, hash: string): void;
  replace(state: unknown, hash: string): void;
  /** Moves `delta` entries through the history (negative: back); the move is announced by onPop. */
  go(delta: number): void;
  onPop(listener: () => void): () => void;
}

export function windowHistory(): HistoryPort {
  return {
    hash: () => location.hash,
    state: () => history.state,
    push: (state, hash) => history.pushState(state, "", hash),
    replace: (state, hash) => history.replaceState(state, "", hash),
    go: (delta) => history.go(delta),
    onPop: (listener) => {
      addEventListener("popstate", listener);
      return () => removeEventListener("popstate", listener);
    },
  };
}

function depthOf(state: unknown): number {
  const tb = state !== null && typeof state === "object" ? (state as { tb?: unknown }).tb : undefined;
  return typeof tb === "number" && Number.isFinite(tb) && tb >= 0 ? tb : 0;
}

// Never equal to a real fragment, so the first read parses.
const UNPARSED = "\u0000unparsed";

/** The current route, its changes, and the moves between routes. */
export class RouteStore {
  private lastHash = UNPARSED;
  private lastRoute: Route = DEFAULT_ROUTE;
  private readonly listeners = new Set<() => void>();
  /** The number of in-app history entries behind the current one. */
  depth: number;
  /** The fragment of each in-app entry this window has seen, by depth (entries of an earlier page load are unknown). */
  private readonly seen: string[] = [];

  constructor(private readonly port: HistoryPort) {
    this.depth = depthOf(port.state());
    this.seen[this.depth] = port.hash();
    port.onPop(() => {
      this.depth = depthOf(port.state());
      this.seen[this.depth] = port.hash();
      this.notify();
    });
  }

  /** The current route; the same object while the fragment is unchanged. */
  current = (): Route => {
    const hash = this.port.hash();
    if (hash !== this.lastHash) {
      this.lastHash = hash;
      this.lastRoute = parseRoute(hash);
    }
    return this.lastRoute;
  };

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  private notify(): void {
    for (const listener of [...this.listeners]) listener();
  }

  /** Goes to a route; a route already shown adds no history entry and notifies nobody. */
  navigate = (route: Route, replace = false): void => {
    const hash = routeHash(route);
    if (hash === this.port.hash()) return;
    if (replace) this.port.replace({ tb: this.depth }, hash);
    else {
      this.depth += 1;
      this.port.push({ tb: this.depth }, hash);
      this.seen.length = this.depth;
    }
    this.seen[this.depth] = hash;
    this.notify();
  };

  /**
   * Back to the list of the current scope. Notes opened one from another (a followed link) lie
   * between it and the list the user came from, so history goes back over all of them to that
   * list; when the entry behind them is no list of this scope, or is not known, the open note is
   * closed in place instead.
   */
  backToList = (): void => {
    const list = scopeHash(this.current().scope);
    let at = this.depth - 1;
    while (at >= 0 && this.seen[at] !== undefined && parseRoute(this.seen[at]).note !== null) at -= 1;
    if (at >= 0 && this.seen[at] !== undefined && routeHash(parseRoute(this.seen[at])) === list) {
      this.port.go(at - this.depth);
    } else this.closeNote();
  };

  /** Closes the open note, staying in the scope, without a new history entry. */
  closeNote = (): void => {
    this.navigate({ scope: this.current().scope, note: null }, true);
  };

  /** Shows a scope with no note open. */
  showScope = (scope: Scope): void => {
    this.navigate({ scope, note: null });
  };
}
