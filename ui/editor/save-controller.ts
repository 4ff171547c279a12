// The save rules of one open note, apart from any view: when typed text is written to the store
// (800 ms after the last keystroke, at most 6 s after the first unsaved one, and at once on a
// flush), how a draft becomes a note, and how a store change meets unsaved text. The pane feeds
// it edits and store changes and shows its status; the timers and the store come in as values,
// so the rules run the same under test.

import { mergeText, type Note } from "../../core";

/** Pause in typing after which the text is stored. */
export const AUTOSAVE_QUIET_MS = 800;
/** Longest a burst of typing stays unsaved. */
export const AUTOSAVE_CEILING_MS = 6_000;
/** Quiet after the last save before the sync engine may touch this note again. */
export const SETTLE_MS = 2_500;

/** What the header shows. */
export type SaveStatus = "saved" | "saving" | "dirty" | "error";

/** Title and body as a pair: what the store holds, or what is being written. */
export interface NoteText {
  readonly title: string;
  readonly content: string;
}

/** Where a new note goes: taken from the application's draft on its first save. */
export interface DraftPlace {
  folderId: string | null;
  diaryDate: string | null;
}

/** What the controller needs from the program around it. */
export interface SaveDeps {
  noteId: string;
  /** The store's writes (the note repository). */
  updateNote(id: string, patch: { title: string; content: string }): Promise<Note | null>;
  createNote(init: {
    id: string;
    folderId: string | null;
    diaryDate: string | null;
    title: string;
    content: string;
  }): Promise<Note>;
  /** The note as the application state holds it now, or undefined. */
  currentNote(): Note | undefined;
  /** The draft's folder and day when the application's draft is this note. */
  draftPlace(): DraftPlace | null;
  /** What the user sees now: the title field and the editor's (or its last) text. */
  screen(): NoteText;
  onStatus(status: SaveStatus): void;
  /** Called when the note has been quiet since its last save for `SETTLE_MS`. */
  onSettled(): void;
  now?: () => number;
  setTimer?: (f: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
}

/** What to put on the screen after a store change; absent fields stay as they are. */
export interface IncomingApplied {
  content?: string;
  title?: string;
}

const blank = (t: NoteText) => t.title.trim() === "" && t.content.trim() === "";
const same = (a: NoteText, b: NoteText) => a.title === b.title && a.content === b.content;

/** The save state machine of one open note. */
export class SaveController {
  private savedBase: NoteText;
  /** What the store is known to hold for certain: `savedBase` minus a write still under way. */
  private confirmed: NoteText;
  private storedFlag: boolean;
  private dirty = false;
  private inFlight: NoteText | null = null;
  private statusValue: SaveStatus = "saved";
  private burstStart = 0;
  private chain: Promise<unknown> = Promise.resolve();
  private autosaveTimer: unknown = null;
  private settleTimer: unknown = null;
  private readonly now: () => number;
  private readonly setTimer: (f: () => void, ms: number) => unknown;
  private readonly clearTimer: (handle: unknown) => void;

  constructor(
    private readonly deps: SaveDeps,
    base: NoteText,
    stored: boolean,
  ) {
    this.savedBase = base;
    this.confirmed = base;
    this.storedFlag = stored;
    this.now = deps.now ?? Date.now;
    this.setTimer = deps.setTimer ?? ((f, ms) => setTimeout(f, ms));
    this.clearTimer = deps.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));
  }

  get status(): SaveStatus {
    return this.statusValue;
  }
  get stored(): boolean {
    return this.storedFlag;
  }
  /** What the store is known to hold. */
  get base(): NoteText {
    return this.savedBase;
  }
  /** What the store held when the last write ended (a write under way may still fail). */
  get committed(): NoteText {
    return this.confirmed;
  }
  /** True while there is text the store does not hold yet, a save in flight included. */
  isDirty(): boolean {
    return this.dirty || this.inFlight !== null;
  }

  private setStatus(s: SaveStatus): void {
    if (this.statusValue === s) return;
    this.statusValue = s;
    this.deps.onStatus(s);
  }

  /** The user changed the title or the text. */
  markDirty(): void {
    this.dirty = true;
    this.setStatus("dirty");
    this.scheduleSave();
  }

  /** Restarts the autosave timer, never beyond the ceiling of the current burst. */
  scheduleSave(): void {
    const now = this.now();
    if (this.burstStart === 0) this.burstStart = now;
    const delay = Math.max(0, Math.min(AUTOSAVE_QUIET_MS, AUTOSAVE_CEILING_MS - (now - this.burstStart)));
    this.stopAutosave();
    this.autosaveTimer = this.setTimer(() => {
      this.autosaveTimer = null;
      this.burstStart = 0;
      // A failed autosave shows in the status; the next edit or flush tries again.
      this.flush().catch(() => {});
    }, delay);
  }

  /** Cancels a pending autosave (the text stays dirty). */
  stopAutosave(): void {
    if (this.autosaveTimer !== null) this.clearTimer(this.autosaveTimer);
    this.autosaveTimer = null;
  }

  /** Stores the screen now, after any save under way; rejects when this attempt failed. */
  flush(force = false): Promise<void> {
    this.stopAutosave();
    this.burstStart = 0;
    const attempt = this.chain.then(() => this.saveOnce(force));
    this.chain = attempt.catch(() => {});
    return attempt;
  }

  /** Makes sure the note exists in the store (a blank draft is created); false when that failed. */
  async ensureStored(): Promise<boolean> {
    if (this.storedFlag) return true;
    try {
      await this.flush(true);
    } catch {
      return false;
    }
    return this.storedFlag;
  }

  /** Stops the timers for good (the pane is going away). */
  dispose(): void {
    this.stopAutosave();
    if (this.settleTimer !== null) this.clearTimer(this.settleTimer);
    this.settleTimer = null;
  }

  private async saveOnce(force: boolean): Promise<void> {
    const screen = this.deps.screen();
    if (this.storedFlag && same(screen, this.savedBase)) {
      this.dirty = false;
      this.setStatus("saved");
      return;
    }
    const current = this.deps.currentNote();
    // In the trash nothing is written; deleted for good, the workspace shows the not-found view.
    if ((current && current.deletedAt !== null) || (this.storedFlag && !current)) return;
    if (!this.storedFlag && !force && blank(screen)) {
      this.dirty = false;
      this.setStatus("saved");
      return;
    }
    const oldBase = this.savedBase;
    this.savedBase = screen;
    this.inFlight = screen;
    this.setStatus("saving");
    try {
      if (this.storedFlag) {
        const saved = await this.deps.updateNote(this.deps.noteId, { title: screen.title, content: screen.content });
        if (!saved) throw new Error("note missing");
      } else {
        const place = this.deps.draftPlace() ?? { folderId: null, diaryDate: null };
        await this.deps.createNote({ id: this.deps.noteId, ...place, title: screen.title, content: screen.content });
        this.storedFlag = true;
      }
    } catch (err) {
      this.savedBase = oldBase;
      this.setStatus("error");
      throw err;
    } finally {
      this.inFlight = null;
    }
    this.confirmed = screen;
    if (same(this.deps.screen(), screen)) {
      this.dirty = false;
      this.setStatus("saved");
    } else {
      this.dirty = true;
      this.setStatus("dirty");
      this.scheduleSave();
    }
    this.settle();
  }

  private settle(): void {
    if (this.settleTimer !== null) this.clearTimer(this.settleTimer);
    this.settleTimer = this.setTimer(() => {
      this.settleTimer = null;
      this.deps.onSettled();
    }, SETTLE_MS);
  }

  /**
   * A store change of this note reached the pane. Returns what the screen must show: the new
   * text when it was clean, the merge when it held unsaved text (local edits win a conflict),
   * and the new title when the title field was untouched.
   */
  incoming(note: Note): IncomingApplied {
    const out: IncomingApplied = {};
    if (this.inFlight && note.title === this.inFlight.title && note.content === this.inFlight.content) return out;
    const screen = this.deps.screen();
    if (note.content !== this.savedBase.content) {
      if (screen.content === this.savedBase.content) {
        out.content = note.content;
      } else {
        const merged = mergeText(this.savedBase.content, screen.content, note.content, true);
        // Without a merge the local text stays and is saved over the incoming one.
        if (merged && merged.text !== screen.content) out.content = merged.text;
        this.markDirty();
      }
      this.savedBase = { ...this.savedBase, content: note.content };
    }
    this.confirmed = { title: note.title, content: note.content };
    if (note.title !== this.savedBase.title) {
      if (screen.title === this.savedBase.title) out.title = note.title;
      this.savedBase = { ...this.savedBase, title: note.title };
    }
    return out;
  }
}
