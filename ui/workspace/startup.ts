// Start-up: the single-window lock, then opening the notebook and filling the application state.
// Only the window holding the lock writes the database; a window that loses it saves and reloads.

import {
  INITIAL_SYNC_UI,
  openDatabase,
  Repo,
  TRASH_RETENTION_DAYS,
  KV_WELCOMED,
  type ChangeEvent,
  type LoadedNotebook,
  type SyncEngine,
} from "../../core/index";
import { rescueUnsaved } from "../editor/unsaved-journal";
import { readNotebook, type EarlyRead } from "./early-read";
import { appStore, type AppStore } from "../app/app-store";
import { editorRegistry, flushAllWithin, type EditorRegistry } from "../app/editor-registry";
import { headFor, loadFirstScreen, NO_COUNTS, NO_LIST } from "../app/first-screen";
import type { Route } from "../app/route";
import { applyTheme } from "../app/settings";
import { WELCOME_BODY, WELCOME_TITLE } from "../app/welcome";

export const LOCK_NAME = "tb-single-window";
/** How long a window that lost the lock waits for its editors before reloading. */
export const LOST_LOCK_FLUSH_MS = 3000;
/** Delay before unreferenced image blobs are collected, so the first screen is not slowed. */
export const BLOB_GC_DELAY_MS = 15_000;
/** Delay before expired trash is purged, so that its writes stay clear of the first screen. */
export const PURGE_DELAY_MS = 1500;

/** Asks for the single-window lock if it is free at once; true when this window holds it. */
export function acquireLock(steal = false): Promise<boolean> {
  const locks = typeof navigator !== "undefined" ? navigator.locks : undefined;
  // Without Web Locks every window simply starts.
  if (!locks) return Promise.resolve(true);
  let granted = false;
  return new Promise<boolean>((resolve, reject) => {
    const held = locks.request(LOCK_NAME, steal ? { steal: true } : { ifAvailable: true }, (lock) => {
      if (!lock) {
        resolve(false);
        return undefined;
      }
      granted = true;
      resolve(true);
      return new Promise<never>(() => {}); // held for the life of the page
    });
    // A held lock's request settles only when another window takes the lock away.
    held.then(
      () => {},
      (err: unknown) => {
        if (granted) onLockLost();
        else reject(err);
      },
    );
  }).catch((err: unknown) => {
    // A request that fails before deciding (a sandboxed frame) counts as granted, like no Web Locks.
    console.warn("单窗口锁不可用", err);
    return true;
  });
}

let lockLost = false;

/** False once another window has taken the notebook over: this one must not write any more. */
export function holdsLock(): boolean {
  return !lockLost;
}

/** Another window took the notebook over: store what the editors hold (at most 3 s), then reload. */
function onLockLost(): void {
  if (lockLost) return;
  lockLost = true;
  void flushAllWithin(LOST_LOCK_FLUSH_MS).finally(() => location.reload());
}

export interface StartOptions {
  readonly store?: AppStore;
  readonly registry?: EditorRegistry;
  /** Database name; tests and benchmarks use their own. */
  readonly dbName?: string;
  /**
   * Creates the sync engine once the notebook is loaded; start-up then starts it and waits for
   * its start. Without one (or when it fails to start), the sync status stays "not signed in".
   */
  readonly createSync?: (repo: Repo, store: AppStore, registry: EditorRegistry) => SyncEngine;
  /**
   * Called once the state can be drawn: as soon as the folders, the profile and the notes of the
   * last start's first screen for `route` (when one was kept) are in, while the rest is still
   * being read. Without it, nothing is drawn early.
   */
  readonly onFirstScreen?: (repo: Repo) => void;
  /** The route the window starts on, whose list the kept first screen fills early. */
  readonly route?: Route;
  /**
   * A read of the default database begun before the program loaded. It is used unless start-up
   * itself writes notes before loading (the welcome note, rescued unsaved text), which it misses.
   */
  readonly early?: EarlyRead | null;
}

/** What start-up opened: the views' services but the host. */
export interface Started {
  readonly repo: Repo;
  /** Null without `createSync`, or when the engine failed to start. */
  readonly sync: SyncEngine | null;
}

/** Opens the notebook and fills the application state; rejects when the notebook cannot be used. */
export async function startApp(options: StartOptions = {}): Promise<Started> {
  const store = options.store ?? appStore;
  const registry = options.registry ?? editorRegistry;

  if (typeof document !== "undefined") {
    applyTheme(store.get().settings);
    watchColourScheme(store);
  }

  let begun = options.early ?? null;
  const db = await (begun ? begun.db : openDatabase(options.dbName));
  mark("tb-db-open");
  const repo = new Repo(db);

  const first = begun ? await begun.start : null;
  if (!(first ? first.welcomed : (await repo.getKv(KV_WELCOMED)) === true)) {
    if ((await db.count("notes")) === 0) {
      await repo.createNote({ title: WELCOME_TITLE, content: WELCOME_BODY });
      begun = null;
    }
    await repo.setKv(KV_WELCOMED, true);
  }

  // Text typed just before the last page closed is stored first, so that what is loaded (and what
  // the first editor opens on) already holds it.
  if ((await rescueUnsaved(repo)) > 0) begun = null;

  const shell = begun ? (first?.shell ?? null) : null;
  const early =
    options.onFirstScreen && options.route ? await showFirstScreen(repo, store, options.route, shell) : null;
  if (early) options.onFirstScreen?.(repo);

  // Counting each slice as it comes uses the time the database takes for the rest.
  const [all, writing] = await Promise.all([
    (begun?.notebook ?? Promise.resolve(null)).then((read) => read ?? readNotebook(repo, store.get().settings.sort)),
    repo.writingLog(),
  ]);
  if (early) store.flush(); // what reached the first screen's maps; it is replayed below
  store.set({
    notes: byId(all.notes),
    folders: byId(all.folders),
    profile: all.profile,
    writing,
  });
  if (early) {
    // Changes stored while the notebook was read may be missing from what was read. Each event
    // carries whole records, so applying all of them again, in order, ends on the stored state;
    // only then is the notebook whole for those waiting on it.
    early.stopRecording();
    for (const event of early.recorded) store.enqueue(event);
    store.flush();
  } else store.follow(repo);
  store.set({ firstScreen: null });
  mark("tb-loaded");
  if (!early) options.onFirstScreen?.(repo);

  const sync = options.createSync ? await startSync(options.createSync, repo, store, registry) : null;

  // The purge looks through the notes just read rather than reading them all again; it runs
  // behind the first screen, and what it removes (trash older than 30 days) leaves the state
  // through its change event.
  setTimeout(() => {
    repo.purgeExpired(TRASH_RETENTION_DAYS, all.notes).catch((err: unknown) => console.warn("清理回收站失败", err));
  }, PURGE_DELAY_MS);

  setTimeout(() => {
    repo.gcBlobs().catch(() => {}); // a missed collection only keeps some bytes until the next start
  }, BLOB_GC_DELAY_MS);
  return { repo, sync };
}

/**
 * Puts the notes of the last start's first screen for `route` into the state, with the sidebar's
 * figures of then, and from here on follows the store's changes, recording them for a replay
 * over the full notebook. `shell` is the folders and profile read early when no first screen was
 * kept (the notes are on their way). Null when even that read fails (the state is left alone).
 */
async function showFirstScreen(
  repo: Repo,
  store: AppStore,
  route: Route,
  shell: LoadedNotebook | null,
): Promise<{ recorded: ChangeEvent[]; stopRecording: () => void } | null> {
  try {
    const screen = shell ? null : await loadFirstScreen(repo);
    const head = screen ? headFor(screen, route) : null;
    const few = shell ?? (await repo.loadSome(head?.ids ?? (route.note !== null ? [route.note] : [])));
    // A route the first screen was not kept for (the to-do view, say), a list whose kept notes
    // are all gone, or no first screen at all, still gets the frame and the sidebar (without
    // figures when none were kept); its pane waits for the notebook.
    const list = head && few.notes.length > 0 ? head : { scope: NO_LIST, ids: [], count: 0 };
    store.set({
      notes: byId(few.notes),
      folders: byId(few.folders),
      profile: few.profile,
      firstScreen: { list, counts: screen?.counts ?? NO_COUNTS },
    });
  } catch (err) {
    // Only a shortcut: the full read below decides whether the notebook opens.
    console.warn("读取上次的首屏失败", err);
    return null;
  }
  const recorded: ChangeEvent[] = [];
  const stopRecording = repo.onChange((event) => recorded.push(event));
  store.follow(repo);
  mark("tb-first-screen");
  return { recorded, stopRecording };
}

/** Records by id, in their order; a plain loop, as this runs over the whole notebook at the start. */
function byId<R extends { readonly id: string }>(records: readonly R[]): Map<string, R> {
  const map = new Map<string, R>();
  for (const r of records) map.set(r.id, r);
  return map;
}

/** Creates and starts the sync engine; a failure leaves the notebook working without sync (null). */
async function startSync(
  create: NonNullable<StartOptions["createSync"]>,
  repo: Repo,
  store: AppStore,
  registry: EditorRegistry,
): Promise<SyncEngine | null> {
  let engine: SyncEngine | null = null;
  try {
    engine = create(repo, store, registry);
    await engine.start();
    return engine;
  } catch (err) {
    console.error("同步失败：", err);
    // A half-started engine is not left listening; the status goes back to "not signed in".
    engine?.stop();
    store.set({ sync: INITIAL_SYNC_UI });
    return null;
  }
}

function watchColourScheme(store: AppStore): void {
  if (typeof matchMedia !== "function") return;
  matchMedia("(prefers-color-scheme: dark)").addEventListener("change", () => {
    const settings = store.get().settings;
    if (settings.mode === "system") applyTheme(settings);
  });
}

/** Start-up milestones on the performance timeline, for benchmarks and the browser's profiler. */
export function mark(name: string): void {
  if (typeof performance !== "undefined" && typeof performance.mark === "function") performance.mark(name);
}
