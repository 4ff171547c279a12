// A seeded convergence fuzzer for the sync client: several simulated devices on one real server,
// random local operations, random sync timing, dropped requests and replies, closed sockets and a
// server killed with SIGKILL. After quiescence every device must hold the server's notebook, no note
// may be duplicated, and no text a device stored may vanish without a trace.
import WebSocket from "ws";
import type { HttpExchange } from "../../core/sync/api";
import { sha256Hex, type Note } from "../../core/store/index";
import { SyncError } from "../../core/sync/error";
import { Device } from "../node/sync/device";
import type { TestServer } from "../node/sync/server";
import { seededRandom } from "../support/seeded-random";

/** One step, generated from the seed alone so that a step list replays without the generator. */
export type Step =
  | { k: "create"; dev: number; token: string; folder: number }
  | { k: "edit"; dev: number; note: number; how: number; token: string }
  | { k: "trash"; dev: number; note: number }
  | { k: "restore"; dev: number; note: number }
  | { k: "forever"; dev: number; note: number }
  | { k: "move"; dev: number; note: number; folder: number }
  | { k: "folder"; dev: number; name: string; parent: number }
  | { k: "rename"; dev: number; folder: number; name: string }
  | { k: "trashFolder"; dev: number; folder: number }
  | { k: "deleteFolder"; dev: number; folder: number }
  | { k: "image"; dev: number; note: number; seed: number }
  | { k: "unimage"; dev: number; note: number }
  | { k: "profile"; dev: number; phrase: string; goal: number }
  | { k: "dirty"; dev: number; note: number; token: string }
  | { k: "save"; dev: number }
  | { k: "sync"; devs: number[]; dropReq: number; dropReply: number; editDuring: number }
  | { k: "closeSocket"; dev: number }
  | { k: "kill"; dev: number; delayMs: number };

export function generate(seed: number, count: number, devices: number): Step[] {
  const r = seededRandom(seed);
  const int = (n: number) => Math.floor(r() * n);
  const steps: Step[] = [];
  for (let i = 0; i < count; i++) {
    const dev = int(devices);
    const token = `s${seed}-${i}`;
    const x = r();
    let s: Step;
    if (x < 0.14) s = { k: "create", dev, token, folder: int(8) };
    else if (x < 0.36) s = { k: "edit", dev, note: int(1000), how: int(4), token };
    else if (x < 0.39) s = { k: "trash", dev, note: int(1000) };
    else if (x < 0.41) s = { k: "restore", dev, note: int(1000) };
    else if (x < 0.42) s = { k: "forever", dev, note: int(1000) };
    else if (x < 0.44) s = { k: "move", dev, note: int(1000), folder: int(8) };
    else if (x < 0.46) s = { k: "folder", dev, name: `F${token}`, parent: int(8) };
    else if (x < 0.48) s = { k: "rename", dev, folder: int(1000), name: `R${token}` };
    else if (x < 0.49) s = { k: "trashFolder", dev, folder: int(1000) };
    else if (x < 0.495) s = { k: "deleteFolder", dev, folder: int(1000) };
    else if (x < 0.52) s = { k: "image", dev, note: int(1000), seed: int(6) };
    else if (x < 0.53) s = { k: "unimage", dev, note: int(1000) };
    else if (x < 0.55) s = { k: "profile", dev, phrase: `p${token}`, goal: int(3) * 100 };
    else if (x < 0.58) s = { k: "dirty", dev, note: int(1000), token };
    else if (x < 0.61) s = { k: "save", dev };
    else if (x < 0.63) s = { k: "closeSocket", dev };
    else if (x < 0.634) s = { k: "kill", dev, delayMs: int(15) };
    else {
      const n = 1 + (r() < 0.25 ? int(3) : 0);
      const devs = [...new Set(Array.from({ length: n }, () => int(devices)))];
      s = { k: "sync", devs, dropReq: r() < 0.08 ? 1 + int(6) : 0, dropReply: r() < 0.08 ? 1 + int(6) : 0, editDuring: r() < 0.2 ? 1 + int(1000) : 0 };
    }
    steps.push(s);
  }
  return steps;
}

/** A device's wire: the real fetch, with requests or replies dropped on command. */
class FaultyWire {
  dropRequestAt = 0;
  dropReplyAt = 0;
  private count = 0;
  /** Texts the server holds as a revision: pushed and taken as sent, merged, or pulled. */
  readonly acknowledged = new Set<string>();
  /** What went over this wire, per note id, for failure reports. */
  readonly trace: string[] = [];
  private readonly tracing = process.env.TB_FUZZ_TRACE !== undefined;
  private note(line: string): void {
    if (this.tracing) this.trace.push(line);
  }
  name = "";

  arm(dropReq: number, dropReply: number): void {
    this.count = 0;
    this.dropRequestAt = dropReq;
    this.dropReplyAt = dropReply;
  }

  readonly exchange: HttpExchange = async (url, init) => {
    this.count++;
    if (this.count === this.dropRequestAt) {
      this.note(`${this.name} drop request ${new URL(url).pathname}`);
      throw new TypeError("request dropped");
    }
    const res = await fetch(url, init);
    const path = new URL(url).pathname;
    if (this.count === this.dropReplyAt) {
      const lost = await res.text().catch(() => "");
      this.note(`${this.name} drop reply ${path} ${init.body.slice(0, 300)} => ${lost.slice(0, 300)}`);
      throw new TypeError("reply dropped");
    }
    if ((path !== "/v1/sync/push" && path !== "/v1/sync/pull") || res.status !== 200) return res;
    const text = await res.text();
    try {
      const got = JSON.parse(text) as { results?: Array<Record<string, unknown>>; changes?: Array<Record<string, unknown>> };
      const contentOf = (b: unknown) => (typeof b === "object" && b !== null && typeof (b as { content?: unknown }).content === "string" ? (b as { content: string }).content : null);
      if (path === "/v1/sync/pull") {
        for (const c of got.changes ?? []) {
          this.note(`${this.name} pulled ${c.id} rev ${c.rev} seq ${c.seq} ${JSON.stringify(contentOf(c.body))}`);
          const t = contentOf(c.body);
          if (t !== null) this.acknowledged.add(t);
        }
      } else {
        const sent = JSON.parse(init.body) as { changes: Array<{ op_id: string; body: unknown }> };
        const byOp = new Map(sent.changes.map((c) => [c.op_id, c]));
        for (const r of got.results ?? []) {
          const pushed = contentOf(byOp.get(String(r.op_id))?.body);
          this.note(`${this.name} pushed ${r.id} ${JSON.stringify(pushed)} base ${JSON.stringify((byOp.get(String(r.op_id)) as { base_rev?: number } | undefined)?.base_rev)} => ${r.status} rev ${r.rev} seq ${r.seq} ${JSON.stringify(contentOf(r.body))}`);
          if (r.status === "ok" && pushed !== null) this.acknowledged.add(pushed);
          const merged = contentOf(r.body);
          if (r.status === "merged" && merged !== null) this.acknowledged.add(merged);
        }
      }
    } catch {
      // The cycle itself reports unreadable answers.
    }
    return { status: res.status, headers: res.headers, text: async () => text, arrayBuffer: async () => new TextEncoder().encode(text).buffer as ArrayBuffer };
  };
}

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
}

export interface FuzzResult {
  readonly ok: boolean;
  readonly problem: string | null;
}

const SIMS = 5;
const NOTE_CAP = 150;
const FOLDER_CAP = 30;

export class Fuzz {
  private sims: Sim[] = [];
  /** Where each text was stored: device, note, step. */
  private readonly origin = new Map<string, string>();
  private stepNo = 0;
  private readonly localIds = new Set<string>();
  private readonly ever = new Set<string>();

  private constructor(private readonly server: TestServer, private readonly user: string) {}

  static async run(server: TestServer, user: string, steps: readonly Step[]): Promise<FuzzResult> {
    const f = new Fuzz(server, user);
    try {
      await f.setup();
      for (const s of steps) {
        f.stepNo++;
        await f.step(s);
        if (f.stepNo % 10_000 === 0) process.stderr.write(`fuzz: ${f.stepNo} steps\n`);
      }
      await f.quiesce();
      const problem = await f.check();
      return { ok: problem === null, problem };
    } catch (e) {
      return { ok: false, problem: `threw: ${e instanceof Error ? e.stack ?? e.message : String(e)}` };
    } finally {
      for (const s of f.sims) {
        s.socket?.terminate();
        s.dev.close();
      }
    }
  }

  private async setup(): Promise<void> {
    for (let i = 0; i < SIMS; i++) {
      const wire = new FaultyWire();
      const dev = await Device.create(`fuzz${i}`, { exchange: wire.exchange });
      await dev.signUp(this.server.url, this.user, "password-1234", i === 0);
      wire.name = `fuzz${i}`;
      const sim: Sim = { dev, wire, editor: null, socket: null, busy: false, lastLocal: new Map(), writing: new Set() };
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
    if (last !== undefined && before !== last) await this.replaced(sim, id, last, before ?? "");
    sim.lastLocal.set(id, text);
    this.origin.set(text, `${sim.dev.name} note ${id} step ${this.stepNo}`);
    this.ever.add(text);
  }

  private edited(content: string, how: number, token: string): string {
    const lines = content.split("\n");
    switch (how) {
      case 0:
        return `${content}\n${token} appended`;
      case 1:
        return `${token} prefixed\n${content}`;
      case 2:
        lines[Math.floor(lines.length / 2)] = `${token} replaced`;
        return lines.join("\n");
      default:
        return lines.length > 1 ? lines.slice(1).join("\n") : `${token} only`;
    }
  }

  private async localOp(sim: Sim, s: Step): Promise<void> {
    const repo = sim.dev.repo;
    const notes = await this.notesOf(sim);
    const folders = (await repo.loadAll()).folders.sort((a, b) => (a.id < b.id ? -1 : 1));
    const note = "note" in s ? this.pick(notes, s.note) : undefined;
    // The note under an open dirty editor only changes through that editor.
    const free = note !== undefined && sim.editor?.note !== note.id ? note : undefined;
    switch (s.k) {
      case "create": {
        // Bounded notebook: past the cap a creation edits instead, so long runs stay fast.
        if (notes.length >= NOTE_CAP) return this.localOp(sim, { k: "edit", dev: s.dev, note: s.folder * 131 + s.token.length, how: 0, token: s.token });
        const content = `${s.token} created\nsecond line ${s.token}`;
        const n = await repo.createNote({ content, title: s.folder === 0 ? `T${s.token}` : "", folderId: this.pick(folders, s.folder)?.id ?? null });
        this.localIds.add(n.id);
        await this.noteLocal(sim, n.id, undefined, content);
        return;
      }
      case "edit": {
        if (!free) return;
        const text = this.edited(free.content, s.how, s.token);
        // An audit running meanwhile must not read the write before it is recorded.
        sim.writing.add(free.id);
        try {
          const cur = await repo.getNote(free.id);
          if (!cur) return;
          await repo.updateNote(free.id, { content: text });
          await this.noteLocal(sim, free.id, cur.content, text);
        } finally {
          sim.writing.delete(free.id);
        }
        return;
      }
      case "trash":
        if (free) await repo.trashNotes([free.id]);
        return;
      case "restore":
        if (free) await repo.restoreNotes([free.id]);
        return;
      case "forever":
        if (free) {
          await repo.deleteNotesForever([free.id]);
          sim.lastLocal.delete(free.id);
        }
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
        if (!f) return;
        // Deleting a folder for ever takes its notes along; the open editor's note is spared.
        if (sim.editor) return;
        await repo.deleteFolderForever(f.id);
        // Sub-folders go too, with their notes: forget whatever is no longer here.
        for (const id of [...sim.lastLocal.keys()]) if (!(await repo.getNote(id))) sim.lastLocal.delete(id);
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
        if (sim.editor || !free) return;
        sim.editor = { note: free.id, base: free.content, typed: `${free.content}\n${s.token} typed` };
        sim.dev.editors.set(free.id, "dirty");
        return;
      }
      case "save":
        await this.save(sim);
        return;
      default:
        return;
    }
  }

  private problem: string | null = null;

  private async save(sim: Sim): Promise<void> {
    const ed = sim.editor;
    if (!ed) return;
    sim.writing.add(ed.note);
    try {
      const cur = await sim.dev.repo.getNote(ed.note);
      if (cur && cur.content !== ed.base && this.problem === null) {
        this.problem = `a remote change overwrote the dirty editor of ${ed.note} on ${sim.dev.name}`;
      }
      if (cur) {
        await sim.dev.repo.updateNote(ed.note, { content: ed.typed });
        await this.noteLocal(sim, ed.note, cur.content, ed.typed);
      }
    } finally {
      sim.writing.delete(ed.note);
    }
    sim.editor = null;
    sim.dev.editors.clear();
    await sim.dev.core.releaseRewind();
  }

  /**
   * `last` was this device's latest text of the note and something other than a local edit replaced
   * it: right now it must be held by the server, kept as a version, or be a note's text.
   */
  private async replaced(sim: Sim, id: string, last: string, by: string): Promise<void> {
    if (this.sims.some((s) => s.wire.acknowledged.has(last))) return;
    if ((await sim.dev.repo.listVersions(id)).some((v) => v.content === last)) return;
    if ((await sim.dev.notes()).some((n) => n.content === last)) return;
    if (this.problem !== null) return;
    this.problem = `text lost: ${JSON.stringify(last.slice(0, 80))} (${this.origin.get(last)}; replaced at step ${this.stepNo} by ${JSON.stringify(by.slice(0, 60))})`;
    if (process.env.TB_FUZZ_TRACE) console.log(this.sims.flatMap((s) => s.wire.trace).filter((l) => l.includes(id)).join("\n"));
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
      if (cur.content === last) continue;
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
    }
    await this.audit(sim);
  }

  private async step(s: Step): Promise<void> {
    switch (s.k) {
      case "sync": {
        const runs = s.devs.map((d) => this.syncOnce(this.sims[d], s.dropReq, s.dropReply));
        if (s.editDuring) {
          const sim = this.sims[s.devs[0]];
          await new Promise((r) => setTimeout(r, s.editDuring % 7));
          await this.localOp(sim, { k: "edit", dev: s.devs[0], note: s.editDuring, how: s.editDuring % 4, token: `during${s.editDuring}-${this.ever.size}` });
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
        .map((x) => ({ id: x.id, title: x.title, content: x.content, folderId: x.folderId, pinned: x.pinned, deletedAt: x.deletedAt, updatedAt: x.updatedAt, images: x.images.map((i) => `${i.id}:${i.hash}:${i.sort}`) }))
        .sort((a, b) => (a.id < b.id ? -1 : 1));
      const f = folders.map((x) => ({ id: x.id, name: x.name, parentId: x.parentId, deletedAt: x.deletedAt })).sort((a, b) => (a.id < b.id ? -1 : 1));
      return JSON.stringify({ n, f, profile });
    };
    for (const sim of this.sims) {
      const c = await sim.dev.repo.syncCounts();
      if (c.pending || c.failed) return `${sim.dev.name} still has ${c.pending} pending and ${c.failed} failed entries`;
    }
    const first = await snap(this.sims[0].dev);
    for (const sim of this.sims.slice(1)) {
      if ((await snap(sim.dev)) !== first) return `${sim.dev.name} differs from ${this.sims[0].dev.name}`;
    }
    // The server's own view, through a device that never held anything.
    const fresh = await Device.create("fresh");
    try {
      await fresh.signUp(this.server.url, this.user, "password-1234", false);
      await fresh.sync();
      if ((await snap(fresh)) !== first) return "the devices differ from the server";
    } finally {
      fresh.close();
    }
    const notes = await this.sims[0].dev.notes();
    for (const n of notes) {
      if (!this.localIds.has(n.id) && !n.title.endsWith("（冲突副本）")) return `note ${n.id} was made by nobody`;
    }
    return null;
  }
}
