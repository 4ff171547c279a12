// A seeded convergence fuzzer for the sync client: several simulated devices on one real server,
// random local operations, random sync timing, dropped requests and replies, closed sockets, a
// server killed with SIGKILL or restored from a backup, and hand-made changes the server must
// refuse. After quiescence every device must hold the server's notebook, no note may be
// duplicated, and every word a user typed and did not take out must still be there, once.
import { rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import WebSocket from "ws";
import { sha256Hex, type Note } from "../../core/store/index";
import { TRASH_RETENTION_DAYS } from "../../core/store/trash";
import { SyncApi } from "../../core/sync/api";
import { changeText, noteBody } from "../../core/sync/wire";
import { SyncError } from "../../core/sync/error";
import { DAY_MS, wellFormed } from "../../core/text/index";
import { Device } from "../node/sync/device";
import type { TestServer } from "../node/sync/server";
import { FaultyWire } from "./faulty-wire";
import { Intent, tokensOf } from "./intent";
import { EDIT_KINDS, FAMILIES, HOSTILE_KINDS, type Family, type Step } from "./steps";

export { generate, FAMILIES, type Family, type Step } from "./steps";

interface Sim {
  dev: Device;
  wire: FaultyWire;
  /** The open editor with unsaved text: the note, the text it started from, the text typed. */
  editor: { note: string; base: string; typed: string } | null;
  socket: WebSocket | null;
  busy: boolean;
  /** Notes with a local write under way: not audited until it is recorded. */
  writing: Set<string>;
  /** Per note, the last text this device stored locally. */
  lastLocal: Map<string, string>;
  /** Per note, the text the store last announced: what a local write really replaced. */
  seen: Map<string, string>;
  /** A local write under way, and the text it replaced once its announcement arrives. */
  expect: { id: string; text: string; before: string | null } | null;
}

export interface FuzzResult {
  readonly ok: boolean;
  readonly problem: string | null;
  /** Steps run when the problem was found, or all of them. */
  readonly steps: number;
}

export interface FuzzOptions {
  /** Quiesce and check every this many steps as well as at the end; 0 for the end only. */
  readonly checkEvery?: number;
  /** The families the steps were generated with; the editors' rule follows "editOverPush". */
  readonly families?: readonly Family[];
}

const SIMS = 5;
const NOTE_CAP = 150;
/** The notebook size at which a creation trims the notebook back below `NOTE_CAP`. */
const NOTE_TRIM_AT = 200;
/**
 * The most lines an edit leaves in a note: one that adds a line to a full note takes one from the
 * other end. Otherwise edits and merges add lines more often than they take them out, so texts,
 * and the cost of every step over them, grow for as long as a run goes on.
 */
const LINE_CAP = 40;
const FOLDER_CAP = 30;
/** Ways a hand-made change goes wrong: what it holds, and how its sound text is changed to hold it. */
const HOSTILE: ReadonlyArray<readonly [string, RegExp, string]> & { length: typeof HOSTILE_KINDS } = [
  ["created_at 1e400", /"created_at":\d+/, '"created_at":1e400'],
  ["updated_at -1e400", /"updated_at":\d+/, '"updated_at":-1e400'],
  ["deleted_at 1e400", /"deleted_at":null/, '"deleted_at":1e400'],
  ["half a surrogate pair", / sent with/, " \\ud83d sent with"],
];
/** A purge step moves every device's clock on by this much: past the trash's retention. */
const PURGE_JUMP_MS = (TRASH_RETENTION_DAYS + 1) * DAY_MS;

/** A text stored locally and the same text as sent, half surrogate pairs mended. */
function sameText(stored: string, typed: string): boolean {
  return stored === typed || stored === wellFormed(typed);
}

/** The first record in which two notebook snapshots differ, both ways, for the report. */
function firstDifference(a: string, b: string): string {
  const x = JSON.parse(a) as Record<string, unknown[]>;
  const y = JSON.parse(b) as Record<string, unknown[]>;
  for (const key of Object.keys(x)) {
    const xs = [x[key]].flat().map((v) => JSON.stringify(v));
    const ys = [y[key]].flat().map((v) => JSON.stringify(v));
    const i = xs.findIndex((v, j) => v !== ys[j]);
    if (i >= 0 || xs.length !== ys.length) {
      const at = i >= 0 ? i : Math.min(xs.length, ys.length);
      return `${key}[${at}]: ${xs[at]?.slice(0, 400)} vs ${ys[at]?.slice(0, 400)}`;
    }
  }
  return "nothing";
}

export class Fuzz {
  private sims: Sim[] = [];
  /** Where each text was stored: device, note, step. */
  private readonly origin = new Map<string, string>();
  private stepNo = 0;
  private readonly localIds = new Set<string>();
  private readonly intent = new Intent();
  /** Added to the real time on every device: the purge steps move it on. */
  private skew = 0;
  private backupTaken = false;
  private readonly backupFile: string;

  private constructor(
    private readonly server: TestServer,
    private readonly user: string,
    private readonly editOverPush: boolean,
  ) {
    this.backupFile = join(server.dataDir, `backup-${user}.sqlite3`);
  }

  static async run(
    server: TestServer,
    user: string,
    steps: readonly Step[],
    opts: FuzzOptions = {},
  ): Promise<FuzzResult> {
    const f = new Fuzz(server, user, (opts.families ?? FAMILIES).includes("editOverPush"));
    const every = opts.checkEvery ?? 0;
    try {
      await f.setup();
      for (const s of steps) {
        f.stepNo++;
        FaultyWire.step = f.stepNo;
        await f.step(s);
        if (f.stepNo % 10_000 === 0) process.stderr.write(`fuzz: ${f.stepNo} steps\n`);
        if (f.problem === null && every > 0 && f.stepNo % every === 0 && f.stepNo < steps.length) {
          await f.quiesce();
          f.problem = await f.check();
        }
        if (f.problem !== null) return { ok: false, problem: f.problem, steps: f.stepNo };
      }
      await f.quiesce();
      const problem = await f.check();
      return { ok: problem === null, problem, steps: f.stepNo };
    } catch (e) {
      return {
        ok: false,
        problem: `threw at step ${f.stepNo}: ${e instanceof Error ? (e.stack ?? e.message) : String(e)}`,
        steps: f.stepNo,
      };
    } finally {
      for (const s of f.sims) {
        s.socket?.terminate();
        s.dev.close();
      }
      rmSync(f.backupFile, { force: true });
    }
  }

  private readonly now = (): number => Date.now() + this.skew;
  // Devices list their notes by id: ids counted out in creation order (rather than random ones)
  // let a step list pick the same notes each time it runs.
  private idCount = 0;
  private readonly nextId = (): string => `00000000-0000-4000-8000-${(++this.idCount).toString(16).padStart(12, "0")}`;

  private async setup(): Promise<void> {
    for (let i = 0; i < SIMS; i++) {
      const wire = new FaultyWire();
      const dev = await Device.create(`fuzz${i}`, { exchange: wire.exchange, clock: this.now, ids: this.nextId });
      await dev.signUp(this.server.url, this.user, "password-1234", i === 0);
      wire.name = `fuzz${i}`;
      const sim: Sim = {
        dev,
        wire,
        editor: null,
        socket: null,
        busy: false,
        lastLocal: new Map(),
        writing: new Set(),
        seen: new Map(),
        expect: null,
      };
      dev.repo.onChange((ev) => {
        for (const n of ev.notes ?? []) {
          const e = sim.expect;
          if (e !== null && e.before === null && e.id === n.id && e.text === n.content)
            e.before = sim.seen.get(n.id) ?? "";
          sim.seen.set(n.id, n.content);
        }
        for (const id of ev.notesGone ?? []) sim.seen.delete(id);
      });
      dev.editors.clear();
      this.sims.push(sim);
      this.openSocket(sim);
    }
  }

  private openSocket(sim: Sim): void {
    const s = sim.dev.session!;
    const ws = new WebSocket(`${this.server.url.replace(/^http/, "ws")}/v1/ws`, ["tb1", s.token]);
    ws.onerror = () => {};
    sim.socket = ws;
  }

  private async notesOf(sim: Sim): Promise<Note[]> {
    return sim.dev.notes();
  }

  private pick<T>(items: readonly T[], n: number): T | undefined {
    return items.length ? items[n % items.length] : undefined;
  }

  /** Records a local save of `text` over the note's current content. */
  private async noteLocal(sim: Sim, id: string, before: string | undefined, text: string): Promise<void> {
    const last = sim.lastLocal.get(id);
    // The previous local text was replaced by something else (a pull or a merge) before this edit.
    if (last !== undefined && !sameText(before ?? "", last)) await this.replaced(sim, id, last, before ?? "");
    sim.lastLocal.set(id, text);
    this.origin.set(text, `${sim.dev.name} note ${id} step ${this.stepNo}`);
  }

  /**
   * Writes `text` over a note and tells the oracle what it replaced: the text announced just
   * before this write, which a pull may have stored after `read` was taken.
   */
  private async write(sim: Sim, id: string, read: string, text: string, typedFrom = read): Promise<void> {
    sim.writing.add(id);
    sim.expect = { id, text, before: null };
    try {
      const stored = await sim.dev.repo.updateNote(id, { content: text });
      if (stored === null) return;
      const replaced = sim.expect.before ?? read;
      // An editor's save types only what differs from the text it opened with.
      this.intent.wrote(
        replaced === read ? typedFrom : replaced,
        stored.content,
        `${sim.dev.name} note ${id} step ${this.stepNo}`,
      );
      await this.noteLocal(sim, id, read, stored.content);
    } finally {
      sim.expect = null;
      sim.writing.delete(id);
    }
  }

  private edited(content: string, how: number, token: string): string {
    const lines = content.split("\n");
    const full = lines.length >= LINE_CAP;
    switch (how) {
      case 0:
        return [...(full ? lines.slice(1) : lines), `${token} appended`].join("\n");
      case 1:
        return [`${token} prefixed`, ...(full ? lines.slice(0, -1) : lines)].join("\n");
      case 2:
        lines[Math.floor(lines.length / 2)] = `${token} replaced`;
        return lines.join("\n");
      default:
        return lines.length > 1 ? lines.slice(1).join("\n") : `${token} only`;
    }
  }

  /** A user's edit of one note, typing a new token, unless an open editor holds the note. */
  private async editNote(sim: Sim, id: string, change: (content: string, token: string) => string): Promise<void> {
    if (sim.editor?.note === id) return;
    const cur = await sim.dev.repo.getNote(id);
    if (!cur) return;
    await this.write(sim, id, cur.content, change(cur.content, this.intent.mint()));
  }

  /** Deletes for good and lets the oracle forget what went with it; `meant` says which may go. */
  private async deleting(
    sim: Sim,
    run: () => Promise<unknown>,
    meant: (n: Note) => boolean = () => true,
  ): Promise<void> {
    const before = await this.notesOf(sim);
    await run();
    const left = new Set((await this.notesOf(sim)).map((n) => n.id));
    for (const n of before) {
      if (left.has(n.id)) continue;
      if (meant(n)) this.intent.deleted([n.content]);
      sim.lastLocal.delete(n.id);
    }
  }

  /** Without "editOverPush": true for a note whose last save the server has not acknowledged. */
  private async heldBack(sim: Sim, id: string): Promise<boolean> {
    if (this.editOverPush || (await sim.dev.repo.syncCounts()).pending === 0) return false;
    const entry = await sim.dev.store.read((tx) => tx.getEntry("note", id));
    return entry !== undefined && entry.gen > entry.syncedGen;
  }

  private async localOp(sim: Sim, s: Step, duringCycle = false): Promise<void> {
    const repo = sim.dev.repo;
    const notes = await this.notesOf(sim);
    const folders = (await repo.loadAll()).folders.sort((a, b) => (a.id < b.id ? -1 : 1));
    const note = "note" in s ? this.pick(notes, s.note) : undefined;
    // The note under an open dirty editor only changes through that editor.
    const free = note !== undefined && sim.editor?.note !== note.id ? note : undefined;
    switch (s.k) {
      case "create": {
        // Bounded notebook: past the cap a creation edits instead, so long runs stay fast. Conflict
        // copies still add notes (a restore from backup can copy every note changed since), so
        // once they have taken the notebook to the trim size a creation deletes notes for good
        // back below the cap. Edits stay the rule: each deletion lets the oracle forget tokens.
        const at = s.folder * 131 + s.token.length;
        if (notes.length >= NOTE_TRIM_AT) {
          const doomed = Array.from({ length: notes.length - NOTE_CAP + 1 }, (_, i) => notes[(at + i) % notes.length])
            .filter((n) => sim.editor?.note !== n.id)
            .map((n) => n.id);
          await this.deleting(sim, () => repo.deleteNotesForever(doomed));
          return;
        }
        if (notes.length >= NOTE_CAP)
          return this.localOp(sim, {
            k: "edit",
            dev: s.dev,
            note: at,
            how: 0,
            token: s.token,
          });
        await this.createNote(sim, s.folder === 0 ? `T${s.token}` : "", this.pick(folders, s.folder)?.id ?? null);
        return;
      }
      case "edit":
        if (free && !(duringCycle && (await this.heldBack(sim, free.id))))
          await this.editNote(sim, free.id, (c, t) => this.edited(c, s.how, t));
        return;
      case "trash":
        if (free) await repo.trashNotes([free.id]);
        return;
      case "restore":
        if (free) await repo.restoreNotes([free.id]);
        return;
      case "forever":
        if (free) await this.deleting(sim, () => repo.deleteNotesForever([free.id]));
        return;
      case "move":
        if (free) await repo.moveNotes([free.id], this.pick(folders, s.folder)?.id ?? null);
        return;
      case "folder":
        if (folders.length >= FOLDER_CAP) return;
        await repo.createFolder(s.name, this.pick(folders, s.parent)?.id ?? null);
        return;
      case "rename": {
        const f = this.pick(folders, s.folder);
        if (f) await repo.renameFolder(f.id, s.name);
        return;
      }
      case "trashFolder": {
        const f = this.pick(folders, s.folder);
        if (f) await repo.trashFolder(f.id);
        return;
      }
      case "deleteFolder": {
        const f = this.pick(folders, s.folder);
        // Deleting a folder for ever takes its notes along; the open editor's note is spared.
        if (!f || sim.editor) return;
        await this.deleting(sim, () => repo.deleteFolderForever(f.id));
        return;
      }
      case "image": {
        if (!free) return;
        const bytes = new TextEncoder().encode(`image bytes ${s.seed}`);
        const hash = await sha256Hex(bytes);
        await repo.putBlob({ hash, mime: "image/png", data: bytes, size: bytes.length });
        await repo.addImages(free.id, [{ hash, w: 10 + s.seed, h: 20 }]);
        return;
      }
      case "unimage":
        if (free && free.images.length) await repo.removeImage(free.id, free.images[0].id);
        return;
      case "profile": {
        const p = await repo.getProfile();
        await repo.setProfile({ ...p, phrases: [...p.phrases, s.phrase].slice(-6), dailyGoal: s.goal });
        return;
      }
      case "dirty": {
        if (sim.editor || !free || (await this.heldBack(sim, free.id))) return;
        sim.editor = { note: free.id, base: free.content, typed: `${free.content}\n${this.intent.mint()} typed` };
        sim.dev.editors.set(free.id, "dirty");
        return;
      }
      case "save":
        await this.save(sim);
        return;
      case "surrogate": {
        // Half an emoji, as cutting a string in the middle of a pair leaves it.
        const half = s.low ? "\uDE00" : "\uD83D";
        if (free) await this.editNote(sim, free.id, (c, t) => `${c}\n${t} half ${half} emoji`);
        return;
      }
      default:
        return;
    }
  }

  private async createNote(sim: Sim, title: string, folderId: string | null): Promise<Note> {
    const content = `${this.intent.mint()} created\nsecond line ${this.intent.mint()}`;
    const n = await sim.dev.repo.createNote({ content, title, folderId });
    this.localIds.add(n.id);
    this.intent.wrote("", n.content, `${sim.dev.name} note ${n.id} step ${this.stepNo}`);
    await this.noteLocal(sim, n.id, undefined, content);
    return n;
  }

  private problem: string | null = null;

  private async save(sim: Sim): Promise<void> {
    const ed = sim.editor;
    if (!ed) return;
    const cur = await sim.dev.repo.getNote(ed.note);
    if (cur && cur.content !== ed.base && this.problem === null) {
      this.problem = `a remote change overwrote the dirty editor of ${ed.note} on ${sim.dev.name}`;
    }
    if (cur) await this.write(sim, ed.note, cur.content, ed.typed, ed.base);
    sim.editor = null;
    sim.dev.editors.clear();
    await sim.dev.core.releaseRewind();
  }

  /**
   * `last` was this device's latest text of the note and something other than a local edit replaced
   * it: right now it must be held by the server, kept as a version, or be a note's text.
   */
  private async replaced(sim: Sim, id: string, last: string, by: string): Promise<void> {
    if (this.sims.some((s) => s.wire.acknowledged.has(last) || s.wire.acknowledged.has(wellFormed(last)))) return;
    if ((await sim.dev.repo.listVersions(id)).some((v) => sameText(v.content, last))) return;
    if ((await sim.dev.notes()).some((n) => sameText(n.content, last))) return;
    if (this.problem !== null) return;
    this.problem = `text lost: ${JSON.stringify(last.slice(0, 80))} (${this.origin.get(last)}; replaced at step ${this.stepNo} by ${JSON.stringify(by.slice(0, 60))})`;
    await this.traced(this.problem);
  }

  /** With TB_FUZZ_TRACE set, prints the traffic and each device's copy of the notes the problem names. */
  private async traced(problem: string): Promise<string> {
    const to = process.env.TB_FUZZ_TRACE;
    if (!to) return problem;
    // A path gets the whole traffic, in order.
    if (to.startsWith("/"))
      writeFileSync(
        to,
        this.sims
          .flatMap((s) => s.wire.trace)
          .sort()
          .join("\n"),
      );
    const token = /\bk\d+q\b/.exec(problem)?.[0];
    if (token)
      console.log(
        this.sims
          .flatMap((s) => s.wire.trace)
          .filter((l) => l.includes(token))
          .sort()
          .join("\n"),
      );
    for (const [id] of problem.matchAll(/[0-9a-f]{8}-[0-9a-f-]{27}/g)) {
      console.log(
        this.sims
          .flatMap((s) => s.wire.trace)
          .filter((l) => l.includes(id))
          .sort()
          .join("\n"),
      );
      for (const sim of this.sims) {
        const entry = await sim.dev.store.read((tx) => tx.getEntry("note", id));
        console.log(
          `${sim.dev.name} holds ${JSON.stringify((await sim.dev.repo.getNote(id))?.content)} ${JSON.stringify(entry)}`,
        );
      }
    }
    return problem;
  }

  /** After a cycle: every note whose latest local text was replaced is checked at once. */
  private async audit(sim: Sim): Promise<void> {
    for (const id of [...sim.lastLocal.keys()]) {
      // Read now, not when the audit began: a local edit may have moved it on since.
      const last = sim.lastLocal.get(id);
      if (last === undefined || sim.writing.has(id)) continue;
      const cur = await sim.dev.repo.getNote(id);
      // A local write during the read checks what it replaced itself, against the text it read.
      if (sim.writing.has(id) || sim.lastLocal.get(id) !== last) continue;
      // Gone notes were deleted for good by a device that had seen their latest state.
      if (!cur) {
        sim.lastLocal.delete(id);
        continue;
      }
      if (sameText(cur.content, last)) continue;
      await this.replaced(sim, id, last, cur.content);
      // A local edit that landed meanwhile is tracked from its own text on.
      if (sim.lastLocal.get(id) === last) sim.lastLocal.delete(id);
    }
  }

  private async syncOnce(sim: Sim, dropReq = 0, dropReply = 0): Promise<void> {
    if (sim.busy) return;
    sim.busy = true;
    sim.wire.arm(dropReq, dropReply);
    try {
      await sim.dev.sync();
    } catch (e) {
      // Dropped traffic and a killed server end the cycle; anything else is a finding.
      if (!(e instanceof SyncError && (e.transient || e.code === "epoch_mismatch"))) throw e;
    } finally {
      sim.busy = false;
      sim.wire.arm(0, 0);
      sim.wire.losePushReply = false;
    }
    await this.audit(sim);
  }

  /** A note both devices hold and neither holds in an open editor. */
  private async shared(a: Sim, b: Sim, n: number): Promise<Note | undefined> {
    const theirs = new Set((await this.notesOf(b)).map((x) => x.id));
    const both = (await this.notesOf(a)).filter(
      (x) => theirs.has(x.id) && a.editor?.note !== x.id && b.editor?.note !== x.id,
    );
    return this.pick(both, n);
  }

  /**
   * `a` cuts the note's first lines and adds one at its end; `b`, not synced since, adds one too,
   * and the server merges the two. The added lines share their words, which a merge comparing
   * words across lines pairs wrongly.
   */
  private async trimAppend(a: Sim, b: Sim, s: Extract<Step, { k: "trimAppend" }>): Promise<void> {
    if (a.busy || b.busy) return;
    const n = await this.shared(a, b, s.note);
    if (!n) return;
    await this.editNote(a, n.id, (c, t) => [...c.split("\n").slice(s.lines), `${t} appended`].join("\n"));
    await this.editNote(b, n.id, (c, t) => this.edited(c, 0, t));
    await this.pushOverStale(b, a);
  }

  /**
   * `late` pulls, then `first` syncs, then `late` pushes: its push meets `first`'s changes on the
   * server with a base that is no longer the newest, so the server merges them. Left to a joint
   * sync, which device got there first would decide whether the server or a device merged.
   */
  private async pushOverStale(late: Sim, first: Sim): Promise<void> {
    const gate = late.wire.holdNextPush();
    const run = this.syncOnce(late);
    await Promise.race([gate.reached, run]);
    await this.syncOnce(first);
    gate.release();
    await run;
  }

  /**
   * The server commits `a`'s edit but the answer is lost; `b` edits the note on top of it. A fresh
   * note is new on `a` and edited there again first, so that its next push claims no base at all.
   */
  private async lostPush(a: Sim, b: Sim, s: Extract<Step, { k: "lostPush" }>): Promise<void> {
    if (a.busy || b.busy) return;
    const fresh = s.fresh && (await this.notesOf(a)).length < NOTE_CAP;
    const n = fresh ? await this.createNote(a, "", null) : await this.shared(a, b, s.note);
    if (!n) return;
    if (!fresh) await this.editNote(a, n.id, (c, t) => this.edited(c, s.how, t));
    a.wire.losePushReply = true;
    await this.syncOnce(a);
    if (fresh) {
      await this.editNote(a, n.id, (c, t) => this.edited(c, s.how, t));
      await this.syncOnce(a);
    }
    await this.syncOnce(b);
    await this.editNote(b, n.id, (c, t) => this.edited(c, (s.how + 1) % EDIT_KINDS, t));
    await this.syncOnce(b);
    await this.syncOnce(a);
  }

  /**
   * `a` trashes a folder that `b` still sees live; `b` moves a note into it (and maybe makes a
   * sub-folder there with a note of its own); once `a` has that, it empties its trash or purges.
   */
  private async trashMove(a: Sim, b: Sim, s: Extract<Step, { k: "trashMove" }>): Promise<void> {
    if (a.busy || b.busy) return;
    await this.syncOnce(a);
    await this.syncOnce(b);
    const liveOnB = new Set((await b.dev.repo.loadAll()).folders.filter((f) => f.deletedAt === null).map((f) => f.id));
    const folders = (await a.dev.repo.loadAll()).folders
      .filter((f) => f.deletedAt === null && liveOnB.has(f.id))
      .sort((x, y) => (x.id < y.id ? -1 : 1));
    const f = this.pick(folders, s.folder);
    const n = this.pick(
      (await this.notesOf(b)).filter((x) => x.deletedAt === null && x.diaryDate === null && b.editor?.note !== x.id),
      s.note,
    );
    if (!f || !n) return;
    await a.dev.repo.trashFolder(f.id);
    await b.dev.repo.moveNotes([n.id], f.id);
    if (s.sub) {
      const sub = await b.dev.repo.createFolder(`S${this.stepNo}`, f.id);
      if (sub) await this.createNote(b, "", sub.id);
    }
    await this.syncOnce(b);
    await this.syncOnce(a);
    if (a.editor) return;
    const repo = a.dev.repo;
    if (s.purge) this.skew += PURGE_JUMP_MS;
    // Only what this device itself shows in the trash was meant to go for good.
    await this.deleting(
      a,
      () => (s.purge ? repo.purgeExpired(TRASH_RETENTION_DAYS) : repo.emptyTrash()),
      (x) => x.deletedAt !== null,
    );
  }

  private async backup(): Promise<void> {
    this.server.admin(["backup", this.backupFile]);
    this.backupTaken = true;
  }

  /** The texts of every live note the server holds, read from its log. */
  private async serverTexts(): Promise<string[]> {
    const session = this.sims[0].dev.session!;
    const ep = { server: session.server, token: session.token };
    const api = new SyncApi();
    const out: string[] = [];
    for (let cursor = 0; ;) {
      const page = await api.pull(ep, cursor, null);
      for (const c of page.changes as Array<{ type?: string; body?: { content?: unknown } | null }>) {
        if (c.type === "note" && typeof c.body?.content === "string") out.push(c.body.content);
      }
      if (!page.has_more) return out;
      cursor = page.cursor;
    }
  }

  /** The documented restore: the server stopped, the backup put in place, a new epoch, started again. */
  private async restoreBackup(): Promise<void> {
    if (!this.backupTaken) return;
    // What only the server held goes with the restore unless the backup has it: no device can
    // bring it back, so the oracle no longer asks for it.
    const held = new Set<string>();
    for (const sim of this.sims)
      for (const n of await sim.dev.notes()) for (const t of tokensOf(n.content)) held.add(t);
    const onlyServer = (await this.serverTexts()).flatMap(tokensOf).filter((t) => !held.has(t));
    await this.server.restoreBackup(this.backupFile, this.user);
    const restored = new Set((await this.serverTexts()).flatMap(tokensOf));
    this.intent.forget(onlyServer.filter((t) => !restored.has(t)));
    for (const sim of this.sims) {
      sim.socket?.terminate();
      this.openSocket(sim);
    }
    // Two devices re-base at once, the second having pulled before the first pushes: its push
    // then meets the notes made since the backup with no common base, and the two texts must not
    // be joined. The others follow in turn, so that a replay meets the same merges.
    const a = this.sims[this.stepNo % this.sims.length];
    const b = this.sims[(this.stepNo + 1) % this.sims.length];
    await this.pushOverStale(b, a);
    for (const sim of this.sims) if (sim !== a && sim !== b) await this.syncOnce(sim);
  }

  /** A hand-made push: a sound new note, then a change with a number out of range or half a pair. */
  private async hostile(sim: Sim, field: number): Promise<void> {
    const session = sim.dev.session!;
    const ep = { server: session.server, token: session.token };
    const api = new SyncApi();
    const { epoch } = await api.state(ep);
    const now = this.now();
    const note = (id: string, content: string): Note => ({
      id,
      folderId: null,
      title: "",
      content,
      pinned: false,
      createdAt: now,
      updatedAt: now,
      deletedAt: null,
      diaryDate: null,
      mood: 0,
      remindAt: null,
      images: [],
      tags: [],
      chars: content.length,
    });
    const sound = note(crypto.randomUUID(), `${this.intent.mint()} sent by hand`);
    const bad = note(crypto.randomUUID(), `${this.intent.mint()} sent with a bad field`);
    const text = (n: Note) => changeText(crypto.randomUUID(), "note", n.id, 0, false, noteBody(n, now), now);
    const [what, from, to] = HOSTILE[field];
    const badText = text(bad).replace(from, to);
    let ans;
    try {
      ans = await api.push(ep, epoch, [text(sound), badText]);
    } catch (e) {
      this.problem ??= `a push with one change holding ${what} was refused whole: ${String(e)}`;
      return;
    }
    const [first, second] = ans.results as Array<{ status?: string }>;
    if (second?.status !== "rejected")
      this.problem ??= `the server took a change holding ${what}: ${JSON.stringify(second)}`;
    if (first?.status === "ok") {
      this.localIds.add(sound.id);
      this.intent.wrote("", sound.content, `by hand ${sound.id} step ${this.stepNo}`);
    } else this.problem ??= `a sound change next to a bad one was not stored: ${JSON.stringify(first)}`;
  }

  private async step(s: Step): Promise<void> {
    switch (s.k) {
      case "sync": {
        const runs = s.devs.map((d) => this.syncOnce(this.sims[d], s.dropReq, s.dropReply));
        if (s.editDuring) {
          const sim = this.sims[s.devs[0]];
          await new Promise((r) => setTimeout(r, s.editDuring % 7));
          await this.localOp(
            sim,
            {
              k: "edit",
              dev: s.devs[0],
              note: s.editDuring,
              how: s.editDuring % EDIT_KINDS,
              token: `during${s.editDuring}`,
            },
            true,
          );
        }
        await Promise.all(runs);
        return;
      }
      case "closeSocket": {
        const sim = this.sims[s.dev];
        sim.socket?.terminate();
        this.openSocket(sim);
        return;
      }
      case "kill": {
        const sim = this.sims[s.dev];
        const run = this.syncOnce(sim);
        await new Promise((r) => setTimeout(r, s.delayMs));
        await this.server.kill9();
        await run;
        await this.server.launch();
        return;
      }
      case "trimAppend":
        return this.trimAppend(this.sims[s.dev], this.sims[s.other], s);
      case "lostPush":
        return this.lostPush(this.sims[s.dev], this.sims[s.other], s);
      case "trashMove":
        return this.trashMove(this.sims[s.dev], this.sims[s.other], s);
      case "backup":
        return this.backup();
      case "restoreBackup":
        return this.restoreBackup();
      case "hostile":
        return this.hostile(this.sims[s.dev], s.field);
      default:
        await this.localOp(this.sims[s.dev], s);
    }
  }

  private async quiesce(): Promise<void> {
    for (const sim of this.sims) await this.save(sim);
    for (let round = 0; round < 10; round++) {
      for (const sim of this.sims) await this.syncOnce(sim);
      let pending = 0;
      for (const sim of this.sims) pending += (await sim.dev.repo.syncCounts()).pending;
      if (pending === 0 && round >= 1) break;
    }
    for (const sim of this.sims) await this.syncOnce(sim);
  }

  private async check(): Promise<string | null> {
    if (this.problem) return this.problem;
    const snap = async (d: Device) => {
      const { notes, folders, profile } = await d.repo.loadAll();
      const n = notes
        .map((x) => ({
          id: x.id,
          title: x.title,
          content: x.content,
          folderId: x.folderId,
          pinned: x.pinned,
          deletedAt: x.deletedAt,
          updatedAt: x.updatedAt,
          images: x.images.map((i) => `${i.id}:${i.hash}:${i.sort}`),
        }))
        .sort((a, b) => (a.id < b.id ? -1 : 1));
      const f = folders
        .map((x) => ({ id: x.id, name: x.name, parentId: x.parentId, deletedAt: x.deletedAt }))
        .sort((a, b) => (a.id < b.id ? -1 : 1));
      return JSON.stringify({ n, f, profile });
    };
    for (const sim of this.sims) {
      const c = await sim.dev.repo.syncCounts();
      if (c.pending || c.failed) return `${sim.dev.name} still has ${c.pending} pending and ${c.failed} failed entries`;
      const breach = this.intent.breach(sim.dev.name, await sim.dev.notes());
      if (breach !== null) return await this.traced(breach);
    }
    const first = await snap(this.sims[0].dev);
    for (const sim of this.sims.slice(1)) {
      const other = await snap(sim.dev);
      if (other !== first)
        return await this.traced(
          `${sim.dev.name} differs from ${this.sims[0].dev.name}: ${firstDifference(other, first)}`,
        );
    }
    // The server's own view, through a device that never held anything.
    const fresh = await Device.create("fresh");
    try {
      await fresh.signUp(this.server.url, this.user, "password-1234", false);
      await fresh.sync();
      const theirs = await snap(fresh);
      if (theirs !== first) return `the devices differ from the server: ${firstDifference(first, theirs)}`;
    } finally {
      // Signed out again: the account's device limit would otherwise drop a device of the run.
      const s = fresh.session;
      if (s !== null) await fresh.api.logout({ server: s.server, token: s.token }).catch(() => {});
      fresh.close();
    }
    const notes = await this.sims[0].dev.notes();
    for (const n of notes) {
      if (!this.localIds.has(n.id) && !n.title.endsWith("（冲突副本）")) return `note ${n.id} was made by nobody`;
    }
    return null;
  }
}
