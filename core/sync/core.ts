// `SyncCore`: one sync cycle against the local database. Pull the server's log and store what it
// brings, push every pending ledger entry in batches, push the profile, move images both ways, and
// start over on a fresh ledger when the server's epoch changed. The server merges concurrent edits;
// this side never overwrites unsaved text, keeps the local version before a merge replaces it, and
// folds a merged answer that met newer local text into that text before pushing it again.
import type { Folder, LedgerEntry, LedgerType, Note, Profile } from "../model/records";
import { syncedEntry } from "../store/ledger";
import { isWellFormed } from "../text/index";
import { SyncApi, epochText, type Endpoint, type PullAnswer, type PushAnswer } from "./api";
import { SyncError } from "./error";
import {
  KEY,
  acknowledged,
  acknowledgedWithoutRev,
  asCount,
  dropLedger,
  failedAt,
  pendingEntry,
  profileEntry,
  recordRefetch,
  recordRewind,
  releaseRefetch,
  releaseRewind,
} from "./sync-ledger";
import { conflictCopy, copyIdText, folderMatches, isUntouchedWelcome, matchNote } from "./reconcile";
import { HELD_PREFIX, heldKey, mergeHeld, readHeld, type HeldMerge } from "./held-merge";
import { readUnanswered, unansweredKey, type Unanswered } from "./unanswered";
import {
  BATCHES_PER_CYCLE,
  BATCH_ATTEMPTS,
  CYCLE_ATTEMPTS,
  ID_RULE,
  MISSING_QUERY,
  NOTE_CONTENT_MAX,
  NOTE_IMAGES_MAX,
  NOTE_TITLE_MAX,
  PENDING_READ,
  PULL_PAGE,
  PUSH_BATCH_CHANGES,
  PUSH_BATCH_CHARS,
} from "./limits";
import { EMPTY_PROFILE_TEXT, normaliseProfile, profileBody, profileFromBody, profileText } from "./sync-profile";
import { isFailed, isPending, type SyncChange, type SyncStore, type SyncTx } from "./store-port";
import {
  changeText,
  folderBody,
  folderFromBody,
  noteBody,
  noteFromBody,
  parseChange,
  parsePushResult,
  unreachable,
  wireTime,
  type NoteBody,
  type PushResult,
  type RemoteChange,
} from "./wire";

export type EditorState = "dirty" | "clean" | "closed";

/** Hooks into the open editors. */
export interface EditorHooks {
  editorState(noteId: string): EditorState;
  anyDirty(): boolean;
}

/** Made fresh for every cycle by the engine. */
export interface CycleContext {
  readonly endpoint: Endpoint;
  readonly deviceId: string;
  epoch: string | null;
}

export type Progress = (done: number, total: number) => void;

/** The status of an answer that says the request itself could not be read. */
const BAD_REQUEST = 400;

/** The conflict copy a note's local text gets when the ledger reset finds it differs from the server's. */
interface CopyPlan {
  readonly id: string;
  /** The local note as the id was made from it. */
  readonly local: Note;
  /** The page being applied holds a change of the copy itself. */
  readonly arriving: boolean;
}

/** Signals that the server's epoch moved and the attempt must start over. */
class EpochReset extends Error {}

/** One change prepared for a push batch. */
interface PushItem extends Unanswered {
  readonly type: "note" | "folder";
  readonly id: string;
}

type Decision = "stale" | "pending" | "failed" | "reconcile" | "adopt" | "deferred" | "applied";

function decide(
  entry: LedgerEntry | undefined,
  exists: boolean,
  change: RemoteChange,
  dirty: boolean,
  reconciling: boolean,
): Decision {
  if (entry !== undefined && change.rev <= entry.rev) return "stale";
  // Right after a ledger reset a pending entry at revision 0 is no local edit the server has not
  // seen: it is every record this device holds. Compare it with the server's instead of merging.
  if (
    reconciling &&
    entry !== undefined &&
    entry.rev === 0 &&
    isPending(entry) &&
    !isFailed(entry) &&
    exists &&
    !change.deleted
  ) {
    return change.type === "note" && dirty ? "deferred" : "reconcile";
  }
  if (entry !== undefined && isPending(entry)) return isFailed(entry) ? "failed" : "pending";
  if (entry === undefined && exists) return "adopt";
  if (change.type === "note" && dirty) return "deferred";
  return "applied";
}

/** Caches each note's editor state for the length of one page or push answer. */
function editorSnapshot(hooks: EditorHooks): (id: string) => boolean {
  const seen = new Map<string, boolean>();
  return (id) => {
    let d = seen.get(id);
    if (d === undefined) {
      d = hooks.editorState(id) === "dirty";
      seen.set(id, d);
    }
    return d;
  };
}

/** The first limit the note breaks, or null. */
export function noteLimitError(n: Note): string | null {
  if (!ID_RULE.test(n.id)) return "invalid_id";
  if (n.content.length > NOTE_CONTENT_MAX) return "invalid_content";
  if (n.title.length > NOTE_TITLE_MAX) return "invalid_title";
  if (n.images.length > NOTE_IMAGES_MAX) return "invalid_images";
  return null;
}

/** Collects what a transaction stored, to announce after the commit. */
class Announcement {
  readonly notes = new Map<string, Note>();
  readonly notesGone = new Set<string>();
  readonly folders = new Map<string, Folder>();
  readonly foldersGone = new Set<string>();
  note(n: Note): void {
    this.notesGone.delete(n.id);
    this.notes.set(n.id, n);
  }
  noteGone(id: string): void {
    this.notes.delete(id);
    this.notesGone.add(id);
  }
  folder(f: Folder): void {
    this.foldersGone.delete(f.id);
    this.folders.set(f.id, f);
  }
  folderGone(id: string): void {
    this.folders.delete(id);
    this.foldersGone.add(id);
  }
  get change(): SyncChange | null {
    const c: SyncChange = {};
    if (this.notes.size) c.notes = [...this.notes.values()];
    if (this.notesGone.size) c.notesGone = [...this.notesGone];
    if (this.folders.size) c.folders = [...this.folders.values()];
    if (this.foldersGone.size) c.foldersGone = [...this.foldersGone];
    return Object.keys(c).length ? c : null;
  }
}

/** What storing remote records shares within one transaction. */
interface Writing {
  readonly tx: SyncTx;
  readonly ann: Announcement;
  /** The image hashes present on this device. */
  readonly available: ReadonlySet<string>;
  /** The held-merge keys the store holds, read once instead of one removal per stored note. */
  readonly held: Set<string>;
}

async function writing(tx: SyncTx, ann: Announcement, available: ReadonlySet<string>): Promise<Writing> {
  return { tx, ann, available, held: new Set(await tx.kvKeys(HELD_PREFIX)) };
}

/** Where the cycle writes console lines; tests replace it. */
export interface SyncLog {
  warn(message: string, detail?: unknown): void;
}

export class SyncCore {
  constructor(
    private readonly store: SyncStore,
    private readonly api: SyncApi,
    private readonly hooks: EditorHooks,
    private readonly clock: () => number = Date.now,
    private readonly log: SyncLog = { warn: (m, d) => (d === undefined ? console.warn(m) : console.warn(m, d)) },
  ) {}

  /** Remote changes this attempt's pulls skipped because the local change was pending. */
  private skipped: Array<{ readonly type: LedgerType; readonly id: string; readonly rev: number }> = [];
  /** A refetch point left by an earlier cycle: released whatever this attempt skipped. */
  private refetchCarried = false;
  /** Notes whose held merge waits for their editor to settle: not pushed in this attempt. */
  private waiting = new Set<string>();

  /** One cycle; throws `SyncError` (or the database's error) when it cannot finish. */
  async cycle(ctx: CycleContext, progress: Progress = () => {}): Promise<void> {
    for (let attempt = 0; attempt < CYCLE_ATTEMPTS; attempt++) {
      try {
        await this.attempt(ctx, progress);
        return;
      } catch (e) {
        if (!(e instanceof EpochReset)) throw e;
      }
    }
    throw new SyncError("epoch_mismatch", 409, "服务端数据反复重置");
  }

  private async attempt(ctx: CycleContext, progress: Progress): Promise<void> {
    this.skipped = [];
    this.waiting = new Set();
    this.refetchCarried = (await this.store.getKv(KEY.refetch)) !== undefined;
    const stored = await this.store.getKv(KEY.epoch);
    if (stored === undefined || stored === null) await this.resetToServer(ctx);
    ctx.epoch = epochText(stored);
    await this.pullAll(ctx);
    await this.pushAll(ctx, progress);
    await this.pushProfile(ctx);
    // Changes skipped while ours were pending are pulled again now that the push settled; what
    // is still skipped this time waits for the next cycle.
    if (await releaseRefetch(this.store, this.refetchCarried, (tx) => this.stillBehind(tx))) await this.pullAll(ctx);
  }

  /** True when a change skipped in this attempt is still newer than what the ledger holds. */
  private async stillBehind(tx: SyncTx): Promise<boolean> {
    const revs = await Promise.all(this.skipped.map(async (s) => (await tx.getEntry(s.type, s.id))?.rev ?? 0));
    return this.skipped.some((s, i) => revs[i] < s.rev);
  }

  /** Re-bases the ledger on the server's current epoch, then abandons the attempt. */
  private async resetToServer(ctx: CycleContext): Promise<never> {
    const st = await this.api.state(ctx.endpoint);
    const userId = await this.store.getKv(KEY.userId);
    const server = await this.store.getKv(KEY.server);
    await this.reset(
      typeof userId === "string" ? userId : "",
      typeof server === "string" ? server : ctx.endpoint.server,
      st.epoch,
    );
    ctx.epoch = st.epoch;
    throw new EpochReset();
  }

  /** Runs a request; an "epoch_mismatch" answer resets the ledger. */
  private async guarded<T>(ctx: CycleContext, run: () => Promise<T>): Promise<T> {
    try {
      return await run();
    } catch (e) {
      if (e instanceof SyncError && e.code === "epoch_mismatch") await this.resetToServer(ctx);
      throw e;
    }
  }

  private async checkEpoch(ctx: CycleContext, answerEpoch: unknown): Promise<void> {
    if (epochText(answerEpoch) !== ctx.epoch) await this.resetToServer(ctx);
  }

  // ---- ledger resets ----------------------------------------------------------------------

  async reset(userId: string, server: string, epoch: string): Promise<void> {
    await this.store.write(async (tx) => {
      await dropLedger(tx);
      await tx.putKv(KEY.userId, userId);
      await tx.putKv(KEY.server, server);
      await tx.putKv(KEY.epoch, epoch);
      await tx.putKv(KEY.cursor, 0);
      await tx.putKv(KEY.reconcile, true);
    });
  }

  async ledgerMatches(userId: string, server: string, epoch: string): Promise<boolean> {
    const [u, s, e] = await Promise.all([
      this.store.getKv(KEY.userId),
      this.store.getKv(KEY.server),
      this.store.getKv(KEY.epoch),
    ]);
    return u === userId && s === server && e !== undefined && epochText(e) === epoch;
  }

  async forgetEverything(): Promise<void> {
    await this.store.write((tx) => dropLedger(tx));
  }

  releaseRewind(): Promise<boolean> {
    return releaseRewind(this.store, () => this.hooks.anyDirty());
  }

  /**
   * Removes the built-in welcome note when the user never touched it, without pushing a deletion.
   * A copy whose editor holds unsaved text is touched, though not stored yet: it stays.
   */
  async dropUntouchedWelcome(title: string, content: string): Promise<string[]> {
    const gone = await this.store.write(async (tx) => {
      const ids: string[] = [];
      for (const n of await tx.allNotes()) {
        if (!isUntouchedWelcome(n, title, content)) continue;
        if (this.hooks.editorState(n.id) === "dirty") continue;
        await tx.deleteNote(n.id);
        await tx.dropVersions(n.id);
        await tx.deleteEntry("note", n.id);
        ids.push(n.id);
      }
      return ids;
    });
    if (gone.length) this.store.emit({ notesGone: gone });
    return gone;
  }

  // ---- pulling ----------------------------------------------------------------------------

  private async pullAll(ctx: CycleContext): Promise<void> {
    type Fetched = { page: PullAnswer } | { error: unknown };
    const fetch = (cursor: number): Promise<Fetched> =>
      this.api.pull(ctx.endpoint, cursor, ctx.epoch).then(
        (page) => ({ page }),
        (error: unknown) => ({ error }),
      );
    let cursor = asCount(await this.store.getKv(KEY.cursor));
    let next = fetch(cursor);
    for (;;) {
      const got = await next;
      if ("error" in got) {
        if (got.error instanceof SyncError && got.error.code === "epoch_mismatch") await this.resetToServer(ctx);
        throw got.error;
      }
      const page = got.page;
      await this.checkEpoch(ctx, page.epoch);
      // Each page must move the cursor on; a server that claims more without moving would loop.
      if (page.has_more && page.cursor <= cursor)
        throw new SyncError("bad_response", 0, "无法解析 /v1/sync/pull 的响应");
      // The next page is fetched while this one is stored; it starts where this one ends.
      if (page.has_more) next = fetch(page.cursor);
      await this.applyPage(ctx, page.changes, page.cursor);
      if (!page.has_more) {
        await this.store.delKv(KEY.reconcile);
        return;
      }
      cursor = page.cursor;
    }
  }

  private async applyPage(ctx: CycleContext, raw: readonly unknown[], nextCursor: number): Promise<void> {
    const folders = new Map<string, RemoteChange>();
    const notes: RemoteChange[] = [];
    let profile: RemoteChange | null = null;
    for (const r of raw) {
      const c = parseChange(r);
      if (c === null) continue;
      if (c.type === "folder") folders.set(c.id, c);
      else if (c.type === "note") notes.push(c);
      else profile = c;
    }
    const dirty = editorSnapshot(this.hooks);

    // Decide without writing, so that images are fetched and copy ids made before the
    // transaction opens. A page without images or matching needs no early decision.
    const reconciling = (await this.store.getKv(KEY.reconcile)) === true;
    const early = notes.flatMap((c) =>
      !c.deleted && c.type === "note" && (reconciling || c.note.images.length > 0) ? [{ c, note: c.note }] : [],
    );
    const copyIds = new Map<string, CopyPlan>();
    const onPage = new Set(notes.map((c) => c.id));
    const toFetch =
      early.length === 0
        ? []
        : await this.store.read(async (tx) => {
            const matching = reconciling ? await this.matchable(tx) : null;
            // Requests go out together; a note that can be neither matched nor brings an image
            // needs nothing before the transaction.
            const asked = early.filter(({ c, note }) => note.images.length > 0 || (matching?.has(c.id) ?? true));
            const [locals, entries] = await Promise.all([
              Promise.all(asked.map(({ c }) => tx.getNote(c.id))),
              Promise.all(asked.map(({ c }) => tx.getEntry("note", c.id))),
            ]);
            return asked.flatMap(({ c, note }, i) => {
              const entry = entries[i];
              const local = locals[i];
              const decision = decide(entry, entry !== undefined || local !== undefined, c, dirty(c.id), reconciling);
              return decision === "applied" || decision === "reconcile" ? [{ note, local, decision }] : [];
            });
          });
    const now = this.clock();
    for (const { note, local, decision } of toFetch) {
      if (
        decision === "reconcile" &&
        local !== undefined &&
        matchNote(local, noteBody(local, now), note) === "different"
      ) {
        const id = await this.store.nameUuid(copyIdText(local));
        copyIds.set(local.id, { id, local, arriving: onPage.has(id) });
      }
    }
    const available = await this.downloadImages(
      ctx,
      toFetch.map((t) => t.note),
    );

    let storedProfile: { rev: number; text: string } | null = null;
    let profileSkipped: number | null = null;
    if (profile !== null && !profile.deleted && profile.type === "profile") {
      const entry = await this.store.read((tx) => tx.getEntry("profile", "profile"));
      if (profile.rev > (entry?.rev ?? 0)) {
        const p = profileFromBody(profile.profile);
        const localText = profileText(normaliseProfile(await this.store.getProfile()));
        if (localText === (await this.profileBase())) {
          await this.store.setProfile(p);
          storedProfile = { rev: profile.rev, text: profileText(p) };
        } else if (localText === profileText(p)) {
          // Both sides already agree (typically after a ledger reset): nothing to store or push.
          storedProfile = { rev: profile.rev, text: localText };
        } else {
          profileSkipped = profile.seq;
          this.skipped.push({ type: "profile", id: "profile", rev: profile.rev });
        }
      }
    }

    const ann = new Announcement();
    await this.store.write(async (tx) => {
      let rewind = Infinity;
      let refetch = profileSkipped === null ? Infinity : profileSkipped - 1;
      const skipped = (c: RemoteChange) => {
        refetch = Math.min(refetch, c.seq - 1);
        this.skipped.push({ type: c.type, id: c.id, rev: c.rev });
      };
      const stillReconciling = (await tx.getKv(KEY.reconcile)) === true;
      // Requests are issued together rather than one await at a time: a page is 100 records.
      const folderList = [...folders.values()];
      const noteList = [...new Map(notes.map((c) => [c.id, c] as const)).values()];
      const [folderDecisions, noteDecisions, w] = await Promise.all([
        this.decideAll(tx, "folder", folderList, () => false, stillReconciling),
        this.decideAll(tx, "note", noteList, dirty, stillReconciling),
        writing(tx, ann, available),
      ]);
      await Promise.all(
        folderList.map(async (c, i) => {
          const { decision: d, entry, record } = folderDecisions[i];
          if (
            d === "reconcile" &&
            !c.deleted &&
            c.type === "folder" &&
            record !== undefined &&
            folderMatches(folderBody(record as Folder, now), c.folder)
          ) {
            await tx.putEntry(syncedEntry(entry, "folder", c.id, c.rev, false));
          } else if (d === "pending" || d === "reconcile") skipped(c);
          else if (d === "adopt") await this.adopt(tx, "folder", c.id);
          else if (d === "applied") await this.storeFolder(w, c, entry);
        }),
      );
      await Promise.all(
        noteList.map(async (c, i) => {
          const { decision: d, entry, record } = noteDecisions[i];
          if (d === "deferred") rewind = Math.min(rewind, c.seq - 1);
          else if (d === "pending") skipped(c);
          else if (d === "adopt") await this.adopt(tx, "note", c.id);
          else if (d === "applied") await this.storeNote(w, c, entry, false);
          // An entry whose note is gone has no text to match: it goes out as a deletion, which loses.
          else if (
            d === "reconcile" &&
            (record === undefined || !(await this.reconcileNote(w, c, entry!, record as Note, copyIds, now)))
          )
            skipped(c);
        }),
      );
      if (storedProfile !== null) {
        await tx.putEntry(profileEntry(storedProfile.rev));
        await tx.putKv(KEY.profileBase, storedProfile.text);
      }
      if (rewind !== Infinity) await recordRewind(tx, rewind);
      if (refetch !== Infinity) await recordRefetch(tx, refetch);
      await tx.putKv(KEY.cursor, nextCursor);
    });
    const change = ann.change;
    if (change) this.store.emit(change);
  }

  /**
   * The notes a ledger reset can match: after it every note this device holds is pending at
   * revision 0. When at most a page of entries is pending, one read lists them; null when more are
   * (then every note of the page is read).
   */
  private async matchable(tx: SyncTx): Promise<Set<string> | null> {
    const pending = await tx.pendingEntries(PULL_PAGE + 1);
    if (pending.length > PULL_PAGE) return null;
    return new Set(pending.flatMap((e) => (e.type === "note" && e.rev === 0 ? [e.id] : [])));
  }

  /** Decides each change inside `tx`; changes name distinct records. */
  private async decideAll(
    tx: SyncTx,
    type: "note" | "folder",
    changes: readonly RemoteChange[],
    dirty: (id: string) => boolean,
    reconciling: boolean,
  ): Promise<Array<{ decision: Decision; entry: LedgerEntry | undefined; record: Note | Folder | undefined }>> {
    const entries = await Promise.all(changes.map((c) => tx.getEntry(type, c.id)));
    const records = await Promise.all(changes.map((c) => (type === "note" ? tx.getNote(c.id) : tx.getFolder(c.id))));
    return changes.map((c, i) => ({
      decision: decide(
        entries[i],
        entries[i] !== undefined || records[i] !== undefined,
        c,
        type === "note" && dirty(c.id),
        reconciling,
      ),
      entry: entries[i],
      record: records[i],
    }));
  }

  /**
   * Matches a local note with the server's after a ledger reset; false when it must wait (its
   * text changed since the copy id was made): it is then pushed like any pending change.
   */
  private async reconcileNote(
    w: Writing,
    c: RemoteChange,
    entry: LedgerEntry,
    local: Note,
    copyIds: ReadonlyMap<string, CopyPlan>,
    now: number,
  ): Promise<boolean> {
    if (c.deleted || c.type !== "note") return false;
    const tx = w.tx;
    const match = matchNote(local, noteBody(local, now), c.note);
    if (match === "equal") {
      await tx.putEntry(syncedEntry(entry, "note", c.id, c.rev, false));
      return true;
    }
    if (match === "same-text") {
      // Only fields other than the text differ: push them on the server's revision.
      await tx.putEntry({ ...entry, rev: c.rev });
      return true;
    }
    const copy = copyIds.get(local.id);
    if (copy === undefined || copy.local.title !== local.title || copy.local.content !== local.content) return false;
    // Another device that held the same text made the copy already: the server's arrives on this
    // page, and a local one written beside it would take its place under the server's revision.
    if (!copy.arriving && (await tx.getNote(copy.id)) === undefined) {
      const n = conflictCopy(local, copy.id);
      await tx.putNote(n);
      await tx.putEntry(pendingEntry("note", n.id));
      w.ann.note(n);
    }
    await this.storeNote(w, c, entry, true);
    return true;
  }

  /** A local record the ledger never saw: make it pending so it reaches the server. */
  private async adopt(tx: SyncTx, type: "note" | "folder", id: string): Promise<void> {
    await tx.putEntry(pendingEntry(type, id));
  }

  /** Stores a remote folder; `entry` is its ledger entry as read in this transaction. */
  private async storeFolder(w: Writing, c: RemoteChange, entry: LedgerEntry | undefined): Promise<void> {
    const tx = w.tx;
    if (c.deleted || c.type !== "folder") {
      await tx.deleteFolder(c.id);
      w.ann.folderGone(c.id);
      await tx.putEntry(syncedEntry(entry, "folder", c.id, c.rev, true));
      return;
    }
    const f = folderFromBody(c.id, c.folder);
    await tx.putFolder(f);
    w.ann.folder(f);
    await tx.putEntry(syncedEntry(entry, "folder", c.id, c.rev, false));
  }

  /** Stores a remote note; `entry` is its ledger entry as read in this transaction. */
  private async storeNote(
    w: Writing,
    c: RemoteChange,
    entry: LedgerEntry | undefined,
    snapshot: boolean,
  ): Promise<void> {
    const tx = w.tx;
    // The server's version stored here is newer than any merge held for the note.
    if (w.held.delete(heldKey(c.id))) await tx.delKv(heldKey(c.id));
    if (c.deleted || c.type !== "note") {
      await tx.deleteNote(c.id);
      await tx.dropVersions(c.id);
      w.ann.noteGone(c.id);
      await tx.putEntry(syncedEntry(entry, "note", c.id, c.rev, true));
      return;
    }
    const n = noteFromBody(c.id, c.note, w.available);
    if (snapshot) {
      const old = await tx.getNote(c.id);
      if (old !== undefined && (old.title !== n.title || old.content !== n.content)) await tx.snapshotBeforeSync(old);
    }
    await tx.putNote(n);
    w.ann.note(n);
    await tx.putEntry(syncedEntry(entry, "note", c.id, c.rev, false));
  }

  // ---- images -----------------------------------------------------------------------------

  /** Fetches the images the notes use and this device lacks; the set holds every hash now present. */
  private async downloadImages(ctx: CycleContext, notes: readonly NoteBody[]): Promise<Set<string>> {
    const available = new Set<string>();
    const tried = new Set<string>();
    for (const n of notes) {
      for (const img of n.images) {
        if (tried.has(img.hash)) continue;
        tried.add(img.hash);
        if (await this.store.hasBlob(img.hash)) {
          available.add(img.hash);
          continue;
        }
        try {
          const b = await this.api.getBlob(ctx.endpoint, img.hash);
          await this.store.putBlob({ hash: img.hash, mime: b.mime, data: b.data, size: b.data.byteLength });
          available.add(img.hash);
        } catch (e) {
          // The server lost the image: the note is stored without it rather than not at all.
          if (e instanceof SyncError && e.code === "not_found") continue;
          throw e;
        }
      }
    }
    return available;
  }

  /** Uploads what the server lacks; returns the items to push (those whose images were refused dropped). */
  private async uploadImages(ctx: CycleContext, batch: readonly PushItem[]): Promise<PushItem[]> {
    const users = new Map<string, PushItem[]>();
    for (const it of batch) for (const h of it.hashes) users.set(h, [...(users.get(h) ?? []), it]);
    const hashes = [...users.keys()];
    const refused = new Map<PushItem, string>();
    for (let i = 0; i < hashes.length; i += MISSING_QUERY) {
      const missing = await this.api.missingBlobs(ctx.endpoint, hashes.slice(i, i + MISSING_QUERY));
      for (const h of missing) {
        if (!users.has(h)) continue;
        const blob = await this.store.getBlob(h);
        if (blob === undefined) {
          this.log.warn(`图片本体读不到：${h}`);
          continue;
        }
        try {
          await this.api.putBlob(ctx.endpoint, h, blob.mime, blob.data);
        } catch (e) {
          if (e instanceof SyncError && (e.code === "too_large" || e.code === "hash_mismatch")) {
            for (const it of users.get(h) ?? []) if (!refused.has(it)) refused.set(it, e.code);
            continue;
          }
          throw e;
        }
      }
    }
    if (refused.size === 0) return [...batch];
    await this.store.write(async (tx) => {
      for (const [it, code] of refused) {
        const e = await tx.getEntry(it.type, it.id);
        if (e !== undefined) await tx.putEntry(failedAt(e, code, it.gen));
      }
    });
    return batch.filter((it) => !refused.has(it));
  }

  // ---- pushing ----------------------------------------------------------------------------

  private async pushAll(ctx: CycleContext, progress: Progress): Promise<void> {
    let total = -1;
    let done = 0;
    for (let b = 0; b < BATCHES_PER_CYCLE; b++) {
      const batch = await this.buildBatch(ctx);
      if (batch === null) return;
      // Counted once there is work: a cycle with nothing to push skips the count.
      if (total < 0) total = (await this.store.syncCounts()).pending;
      const items = await this.uploadImages(ctx, batch);
      if (items.length > 0) await this.pushItems(ctx, items);
      done += batch.length;
      progress(Math.min(done, total), Math.max(total, done));
    }
  }

  /**
   * Pushes `items` and applies the answer. A batch the server refuses as a whole (400: it could
   * not read the request) is halved until the change at fault goes alone; that one is marked
   * failed with the server's code and the rest are sent, so one bad change never stalls the queue.
   */
  private async pushItems(ctx: CycleContext, items: readonly PushItem[]): Promise<void> {
    const cursorBefore = asCount(await this.store.getKv(KEY.cursor));
    const epoch = ctx.epoch ?? "";
    await this.store.write(async (tx) => {
      for (const i of items) {
        const { gen, rev, opId, text, hashes, note } = i;
        await tx.putKv(unansweredKey(i.type, i.id), { gen, rev, opId, text, hashes, note } satisfies Unanswered);
      }
    });
    let ans: PushAnswer;
    try {
      ans = await this.guarded(ctx, () =>
        this.api.push(
          ctx.endpoint,
          epoch,
          items.map((i) => i.text),
        ),
      );
    } catch (e) {
      if (!(e instanceof SyncError) || e.status !== BAD_REQUEST) throw e;
      if (items.length === 1) {
        const [it] = items;
        await this.store.write(async (tx) => {
          const cur = await tx.getEntry(it.type, it.id);
          if (cur !== undefined) await tx.putEntry(failedAt(cur, e.code, it.gen));
          await tx.delKv(unansweredKey(it.type, it.id));
        });
        return;
      }
      const half = Math.ceil(items.length / 2);
      await this.pushItems(ctx, items.slice(0, half));
      await this.pushItems(ctx, items.slice(half));
      return;
    }
    await this.checkEpoch(ctx, ans.epoch);
    await this.applyPushAnswer(ctx, items, ans, cursorBefore);
  }

  /** The next batch, or null when nothing is pending. */
  private async buildBatch(ctx: CycleContext): Promise<PushItem[] | null> {
    for (let attempt = 0; attempt < BATCH_ATTEMPTS; attempt++) {
      const entries = (await this.store.pendingEntries(PENDING_READ)).filter(
        (e) => e.type !== "note" || !this.waiting.has(e.id),
      );
      if (entries.length === 0) return null;
      const batch: PushItem[] = [];
      let chars = 0;
      for (const e of entries) {
        if (batch.length >= PUSH_BATCH_CHANGES) break;
        if (e.type === "profile") continue;
        const item = await this.prepare(ctx, e);
        if (item === null) continue;
        // One change larger than the budget still goes, alone.
        if (batch.length > 0 && chars + item.text.length > PUSH_BATCH_CHARS) break;
        batch.push(item);
        chars += item.text.length;
      }
      if (batch.length > 0) return batch;
    }
    return null;
  }

  private async prepare(ctx: CycleContext, queued: LedgerEntry): Promise<PushItem | null> {
    const type = queued.type;
    if (type === "profile") return null;
    const read = await this.store.read(async (tx) => {
      const e = await tx.getEntry(type, queued.id);
      if (e === undefined || !isPending(e) || isFailed(e)) return null;
      const sent = readUnanswered(await tx.getKv(unansweredKey(type, e.id)));
      if (e.deleted) return { e, rec: null, held: null, sent };
      const rec = type === "note" ? await tx.getNote(e.id) : await tx.getFolder(e.id);
      const held = type === "note" ? readHeld(await tx.getKv(heldKey(e.id))) : null;
      return { e, rec: rec ?? null, held, sent };
    });
    if (read === null) return null;
    const { e, sent } = read;
    // Edited again since a push whose answer never came: that push goes out again first.
    if (read.held === null && sent !== null && sent.gen < e.gen && sent.rev === e.rev)
      return { type, id: e.id, ...sent };
    const now = this.clock();
    let body: unknown = null;
    let mtime = now;
    let hashes: string[] = [];
    let note: NoteBody | null = null;
    if (!e.deleted) {
      if (read.rec === null) {
        // The record is gone without a deletion mark: turn the entry into one and send it next time.
        await this.store.write(async (tx) => {
          const cur = await tx.getEntry(type, e.id);
          if (cur !== undefined && cur.gen === e.gen) await tx.putEntry({ ...cur, deleted: true, gen: cur.gen + 1 });
        });
        return null;
      }
      if (type === "note") {
        const n = read.rec as Note;
        // A merge the server answered earlier comes first: the push must claim its revision.
        if (read.held !== null) return this.foldHeld(ctx, e, read.held);
        if ((!isWellFormed(n.title) || !isWellFormed(n.content)) && this.hooks.editorState(n.id) !== "dirty") {
          // Half a character is sent as U+FFFD; the note is mended the same way first, so that
          // both sides hold one text. The mend is a local change: the next attempt sends it.
          await this.store.mendNoteText(n.id);
          return null;
        }
        const reason = noteLimitError(n);
        if (reason !== null) {
          await this.store.write(async (tx) => {
            const cur = await tx.getEntry(type, e.id);
            if (cur !== undefined && cur.gen === e.gen) await tx.putEntry(failedAt(cur, reason, cur.gen));
          });
          return null;
        }
        note = noteBody(n, now);
        body = note;
        mtime = Math.min(wireTime(n.updatedAt, now), now);
        hashes = [...new Set(n.images.map((i) => i.hash))];
      } else {
        const f = read.rec as Folder;
        body = folderBody(f, now);
        mtime = Math.min(wireTime(f.updatedAt, now), now);
      }
    }
    const opId = await this.store.nameUuid([ctx.deviceId, type, e.id, e.gen, e.rev].join("|"));
    return {
      type,
      id: e.id,
      gen: e.gen,
      rev: e.rev,
      opId,
      text: changeText(opId, type, e.id, e.rev, e.deleted, body, mtime),
      hashes,
      note,
    };
  }

  /**
   * Merges the note's local text with its held merged version and stores the result on the merged
   * revision, still pending; nothing is sent now (the next attempt sends the result). While the
   * note's editor holds unsaved text the push waits: the rewind brings a cycle once it settles.
   */
  private async foldHeld(ctx: CycleContext, e: LedgerEntry, held: HeldMerge): Promise<null> {
    if (held.rev <= e.rev) {
      // A newer version was stored since (a ledger reset drops the key as well).
      await this.store.delKv(heldKey(e.id));
      return null;
    }
    if (this.hooks.editorState(e.id) === "dirty") {
      this.waiting.add(e.id);
      await this.store.write(async (tx) => recordRewind(tx, asCount(await tx.getKv(KEY.cursor))));
      return null;
    }
    const available = await this.downloadImages(ctx, [held.merged]);
    const copyId = await this.store.nameUuid([e.id, "conflict", held.rev, ctx.deviceId].join("|"));
    const ann = new Announcement();
    await this.store.write(async (tx) => {
      const cur = await tx.getEntry("note", e.id);
      const local = await tx.getNote(e.id);
      // Changed meanwhile: the next attempt reads it again.
      if (cur === undefined || cur.gen !== e.gen || local === undefined || this.hooks.editorState(e.id) === "dirty")
        return;
      const { body, conflicted } = mergeHeld(held, noteBody(local, this.clock()));
      const n = noteFromBody(e.id, body, new Set([...available, ...local.images.map((i) => i.hash)]));
      if (n.title !== local.title || n.content !== local.content) await tx.snapshotBeforeSync(local);
      await tx.putNote(n);
      await tx.putEntry({ ...cur, rev: held.rev, gen: cur.gen + 1 });
      await tx.delKv(heldKey(e.id));
      ann.note(n);
      // What of the merged text the local side displaced stays as a note of its own.
      if (conflicted && (await tx.getNote(copyId)) === undefined) {
        const copy = conflictCopy(noteFromBody(e.id, held.merged, available), copyId);
        await tx.putNote(copy);
        await this.adopt(tx, "note", copy.id);
        ann.note(copy);
      }
    });
    const change = ann.change;
    if (change) this.store.emit(change);
    return null;
  }

  private async applyPushAnswer(
    ctx: CycleContext,
    items: readonly PushItem[],
    ans: PushAnswer,
    cursorBefore: number,
  ): Promise<void> {
    const byOp = new Map(items.map((i) => [i.opId, i] as const));
    const answered: Array<{ item: PushItem; r: PushResult }> = [];
    for (const raw of ans.results) {
      const r = parsePushResult(raw);
      const item = r?.opId == null ? undefined : byOp.get(r.opId);
      if (r !== null && item !== undefined) answered.push({ item, r });
    }
    const dirty = editorSnapshot(this.hooks);

    // Merged versions worth storing: readable, not overtaken by a local change, not over unsaved text.
    // A merged note that is not stored now is held, to be merged with the newer local text.
    const merged = new Map<PushItem, RemoteChange>();
    const answers = new Map<PushItem, RemoteChange>();
    await this.store.read(async (tx) => {
      for (const { item, r } of answered) {
        if (r.status !== "merged") continue;
        const c = r.change;
        if (c === null || c.type !== item.type || c.id !== item.id) continue;
        answers.set(item, c);
        const e = await tx.getEntry(item.type, item.id);
        if (e === undefined || e.gen !== item.gen) continue;
        if (item.type === "note" && dirty(item.id)) continue;
        merged.set(item, c);
      }
    });
    const available = await this.downloadImages(
      ctx,
      [...merged.values()].flatMap((c) => (c.type === "note" && !c.deleted ? [c.note] : [])),
    );

    const ann = new Announcement();
    let internal = 0;
    await this.store.write(async (tx) => {
      const w = await writing(tx, ann, available);
      let rewind = Infinity;
      for (const { item, r } of answered) {
        const key = unansweredKey(item.type, item.id);
        if (r.status !== "unknown" && readUnanswered(await tx.getKv(key))?.opId === item.opId) await tx.delKv(key);
        const e = await tx.getEntry(item.type, item.id);
        if (e === undefined) continue;
        switch (r.status) {
          case "ok":
            await tx.putEntry(acknowledged(e, r.rev ?? 0, item.gen));
            break;
          case "merged": {
            const c = merged.get(item);
            if (c !== undefined && e.gen === item.gen) {
              if (c.type === "folder") await this.storeFolder(w, c, e);
              else await this.storeNote(w, c, e, true);
            } else {
              await tx.putEntry(acknowledgedWithoutRev(e, item.gen));
              const a = answers.get(item);
              if (a !== undefined && a.type === "note" && !a.deleted && item.note !== null && a.rev > e.rev) {
                await tx.putKv(heldKey(item.id), { rev: a.rev, pushed: item.note, merged: a.note } satisfies HeldMerge);
                w.held.add(heldKey(item.id));
              }
              if (item.type === "note" && dirty(item.id)) rewind = Math.min(rewind, (r.seq ?? 0) - 1);
            }
            break;
          }
          case "rejected":
            if (r.reason === "internal_error") internal++;
            else await tx.putEntry(failedAt(e, r.reason, item.gen));
            break;
          case "unknown":
            // Left pending: sent again later.
            break;
          default:
            return unreachable(r);
        }
      }
      if (rewind !== Infinity) await recordRewind(tx, rewind);
      if (
        internal === 0 &&
        ans.results.length > 0 &&
        answered.length === ans.results.length &&
        answered.every(({ r }) => r.status === "ok")
      ) {
        const seqs = new Set<number>();
        for (const { r } of answered) {
          if (r.rev !== null && r.rev > 0 && r.seq !== null && r.seq > cursorBefore) seqs.add(r.seq);
        }
        const cur = asCount(await tx.getKv(KEY.cursor));
        // Our own push is all the log holds since the cursor: nothing to pull back.
        if (seqs.size === ans.head_seq - cursorBefore && cur === cursorBefore) await tx.putKv(KEY.cursor, ans.head_seq);
      }
    });
    const change = ann.change;
    if (change) this.store.emit(change);
    if (internal > 0) throw new SyncError("internal", 500, "服务端处理出错");
  }

  // ---- profile ----------------------------------------------------------------------------

  private async profileBase(): Promise<string> {
    const b = await this.store.getKv(KEY.profileBase);
    return typeof b === "string" ? b : EMPTY_PROFILE_TEXT;
  }

  private async pushProfile(ctx: CycleContext): Promise<void> {
    const local = normaliseProfile(await this.store.getProfile());
    const text = profileText(local);
    if (text === (await this.profileBase())) return;
    if ((await this.store.getKv(KEY.profileErr)) === this.store.textHash(text)) return;
    const entry = await this.store.read((tx) => tx.getEntry("profile", "profile"));
    const rev = entry?.rev ?? 0;
    const opId = await this.store.nameUuid([ctx.deviceId, "profile", rev, text].join("|"));
    const body = changeText(opId, "profile", "profile", rev, false, profileBody(local), this.clock());
    const epoch = ctx.epoch ?? "";
    let ans: PushAnswer;
    try {
      ans = await this.guarded(ctx, () => this.api.push(ctx.endpoint, epoch, [body]));
    } catch (e) {
      // A profile the server cannot read is refused like a rejected one: not sent again unchanged.
      if (!(e instanceof SyncError) || e.status !== BAD_REQUEST) throw e;
      await this.store.setKv(KEY.profileErr, this.store.textHash(text));
      return;
    }
    await this.checkEpoch(ctx, ans.epoch);
    const r = parsePushResult(ans.results[0]);
    if (r === null) return;
    const resRev = r.rev ?? rev;
    switch (r.status) {
      case "ok":
        await this.store.write(async (tx) => {
          await tx.putEntry(profileEntry(resRev));
          await tx.putKv(KEY.profileBase, text);
        });
        return;
      case "merged": {
        const mergedBody = r.profile === null ? null : profileFromBody(r.profile);
        const still = profileText(normaliseProfile(await this.store.getProfile())) === text;
        if (mergedBody !== null && still) {
          await this.store.setProfile(mergedBody);
          await this.store.write(async (tx) => {
            await tx.putEntry(profileEntry(resRev));
            await tx.putKv(KEY.profileBase, profileText(mergedBody));
          });
        } else {
          await this.store.setKv(KEY.profileBase, text);
        }
        return;
      }
      case "rejected":
        // A server failure is no verdict on the profile: send it again next cycle.
        if (r.reason === "internal_error") throw new SyncError("internal", 500, "服务端处理出错");
        await this.store.setKv(KEY.profileErr, this.store.textHash(text));
        return;
      case "unknown":
        return;
      default:
        return unreachable(r);
    }
  }
}

export type { Profile };
