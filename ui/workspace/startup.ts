// Start-up: the single-window lock, then opening the notebook and filling the application state.
// Only the window holding the lock writes the database; a window that loses it saves and reloads.

import { INITIAL_SYNC_UI, openDatabase, Repo, TRASH_RETENTION_DAYS, KV_WELCOMED, type SyncEngine } from "../../core/index";
import { rescueUnsaved } from "../editor/unsaved-journal";
import { appStore, type AppStore } from "./app-store";
import { editorRegistry, flushAllWithin, type EditorRegistry } from "./editor-registry";
import { applyTheme } from "./settings";
import { WELCOME_BODY, WELCOME_TITLE } from "./welcome";

export const LOCK_NAME = "tb-single-window";
/** How long a window that lost the lock waits for its editors before reloading. */
export const LOST_LOCK_FLUSH_MS = 3000;
/** Delay before unreferenced image blobs are collected, so the first screen is not slowed. */
export const BLOB_GC_DELAY_MS = 15_000;
/** Delay before expired trash is purged, so that its full read stays clear of the first screen. */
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
}

/** Opens the notebook and fills the application state; rejects when the notebook cannot be used. */
export async function startApp(options: StartOptions = {}): Promise<void> {
  const store = options.store ?? appStore;
  const registry = options.registry ?? editorRegistry;

  if (typeof document !== "undefined") {
    applyTheme(store.get().settings);
    watchColourScheme(store);
  }

  const db = await openDatabase(options.dbName);
  mark("tb-db-open");
  const repo = new Repo(db);
  store.repo = repo;

  if ((await repo.getKv(KV_WELCOMED)) !== true) {
    if ((await db.count("notes")) === 0) await repo.createNote({ title: WELCOME_TITLE, content: WELCOME_BODY });
    await repo.setKv(KV_WELCOMED, true);
  }

  // Text typed just before the last page closed is stored first, so that what is loaded (and what
  // the first editor opens on) already holds it.
  await rescueUnsaved(repo);

  const [all, writing] = await Promise.all([repo.loadAll(), repo.writingLog()]);
  store.set({
    notes: new Map(all.notes.map((n) => [n.id, n])),
    folders: new Map(all.folders.map((f) => [f.id, f])),
    profile: all.profile,
    writing,
  });
  repo.onChange(store.enqueue);
  mark("tb-loaded");

  if (options.createSync) await startSync(options.createSync, repo, store, registry);

  // The purge reads the whole notebook once more; it runs behind the first screen, and what it
  // removes (trash older than 30 days) leaves the state through its change event.
  setTimeout(() => {
    repo.purgeExpired(TRASH_RETENTION_DAYS).catch((err: unknown) => console.warn("清理回收站失败", err));
  }, PURGE_DELAY_MS);

  setTimeout(() => {
    repo.gcBlobs().catch(() => {}); // a missed collection only keeps some bytes until the next start
  }, BLOB_GC_DELAY_MS);
}

/** Creates and starts the sync engine; a failure leaves the notebook working without sync. */
async function startSync(create: NonNullable<StartOptions["createSync"]>, repo: Repo, store: AppStore, registry: EditorRegistry): Promise<void> {
  let engine: SyncEngine | null = null;
  try {
    engine = create(repo, store, registry);
    store.sync = engine;
    await engine.start();
  } catch (err) {
    console.error("同步失败：", err);
    // A half-started engine is not left listening; the status goes back to "not signed in".
    engine?.stop();
    store.sync = null;
    store.set({ sync: INITIAL_SYNC_UI });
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
