// The application state: the in-memory copy of every note and folder, the profile, the writing
// log, the device settings, the sync status and the unsaved new-note draft. Views read it through
// selectors and never change records in place; store changes arrive as `ChangeEvent`s and are
// applied a whole turn of the event loop at a time.

import type { ChangeEvent, Folder, Note, Profile, Repo, SyncEngine, SyncUiState, WritingLog } from "../../core/index";
import { DEFAULT_PROFILE, INITIAL_SYNC_UI } from "../../core/index";
import type { EarlyScreen } from "./first-screen";
import { applyTheme, loadSettings, saveSettings, type Settings } from "./settings";

/** Quiet time after note changes before the writing log is read again. */
export const WRITING_REFRESH_MS = 1200;

/** A new note that exists only in memory until the editor pane first saves it. */
export interface Draft {
  /** The id the note will keep once stored. */
  readonly id: string;
  /** Null for diary drafts. */
  readonly folderId: string | null;
  readonly diaryDate: string | null;
  readonly title: string;
  readonly content: string;
  /** Where the cursor starts in `content`, or null to let the editor choose. */
  readonly caret: number | null;
}

export interface AppState {
  readonly notes: ReadonlyMap<string, Note>;
  readonly folders: ReadonlyMap<string, Folder>;
  readonly profile: Profile;
  readonly writing: WritingLog;
  readonly settings: Settings;
  readonly sync: SyncUiState;
  readonly draft: Draft | null;
  /**
   * Set while start-up has loaded only the notes of the first screen: the list they head and the
   * sidebar's figures as they were last time. Null once the whole notebook is in.
   */
  readonly firstScreen: EarlyScreen | null;
}

export type Listener = (state: AppState) => void;

/** The single application state container of a window. */
export class AppStore {
  private state: AppState;
  private readonly listeners = new Set<Listener>();
  private queue: ChangeEvent[] = [];
  private scheduled = false;
  private writingTimer: ReturnType<typeof setTimeout> | null = null;
  /** Set during start-up. */
  repo: Repo | null = null;
  /** The sync engine, set during start-up; null until then (and while sync is not wired in). */
  sync: SyncEngine | null = null;

  constructor(settings: Settings = loadSettings()) {
    this.state = {
      notes: new Map(),
      folders: new Map(),
      profile: DEFAULT_PROFILE,
      writing: {},
      settings,
      sync: INITIAL_SYNC_UI,
      draft: null,
      firstScreen: null,
    };
  }

  /** The current state. */
  get(): AppState {
    return this.state;
  }

  /** Adds a listener; returns the function that removes it. */
  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  /**
   * Settles once the whole notebook is in the state. Everything that reads or rewrites the whole
   * notebook (tag rename and removal, emptying the trash, selecting a whole list) waits for it:
   * while start-up shows only the first screen, the maps hold just the notes it drew.
   */
  whenNotebookLoaded(): Promise<void> {
    if (this.state.firstScreen === null) return Promise.resolve();
    return new Promise((resolve) => {
      const off = this.subscribe((s) => {
        if (s.firstScreen !== null) return;
        off();
        resolve();
      });
    });
  }

  /** Replaces the given fields and tells every listener, synchronously. */
  set(partial: Partial<AppState>): void {
    this.state = { ...this.state, ...partial };
    for (const listener of [...this.listeners]) listener(this.state);
  }

  /** Queues a store change; the first one after a flush schedules one flush as a microtask. */
  enqueue = (event: ChangeEvent): void => {
    this.queue.push(event);
    if (this.scheduled) return;
    this.scheduled = true;
    queueMicrotask(() => this.flush());
  };

  /** Applies every queued change in one state change; maps are copied only when their content changes. */
  flush(): void {
    this.scheduled = false;
    const events = this.queue;
    this.queue = [];
    if (events.length === 0) return;
    const start = this.state;
    let notes: Map<string, Note> | null = null;
    let folders: Map<string, Folder> | null = null;
    let profile = start.profile;
    for (const ev of events) {
      if (ev.notes?.length || ev.notesGone?.length) {
        notes ??= new Map(start.notes);
        for (const n of ev.notes ?? []) notes.set(n.id, n);
        for (const id of ev.notesGone ?? []) notes.delete(id);
      }
      if (ev.folders?.length || ev.foldersGone?.length) {
        folders ??= new Map(start.folders);
        for (const f of ev.folders ?? []) folders.set(f.id, f);
        for (const id of ev.foldersGone ?? []) folders.delete(id);
      }
      if (ev.profile) profile = ev.profile;
    }
    const nextNotes = notes ?? start.notes;
    const draft = start.draft && nextNotes.has(start.draft.id) ? null : start.draft;
    this.set({ notes: nextNotes, folders: folders ?? start.folders, profile, draft });
    if (notes) this.refreshWritingSoon();
  }

  /** Restarts the writing-log timer; when it fires the log is read from the store. */
  refreshWritingSoon(): void {
    if (this.writingTimer !== null) clearTimeout(this.writingTimer);
    this.writingTimer = setTimeout(() => {
      this.writingTimer = null;
      const repo = this.repo;
      if (!repo) return;
      repo.writingLog().then(
        (writing) => this.set({ writing }),
        (err: unknown) => console.warn("读取写作记录失败", err),
      );
    }, WRITING_REFRESH_MS);
  }

  /** The one way to change settings: merge, store, apply the theme, publish. */
  updateSettings(partial: Partial<Settings>): void {
    const settings = { ...this.state.settings, ...partial };
    saveSettings(settings);
    applyTheme(settings);
    this.set({ settings });
  }
}

/** The window's application state. */
export const appStore = new AppStore();
