// A simulated device for the sync tests: its own IndexedDB factory and database, the real note
// store, and the sync client with editor hooks the test controls.
import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { openDatabase, Repo, type Note } from "../../../core/store/index";
import { SyncApi, type HttpExchange, type Timers, systemTimers } from "../../../core/sync/api";
import { SyncCore, type CycleContext, type EditorState } from "../../../core/sync/core";
import { repoSyncStore } from "../../../core/sync/repo-port";
import type { SyncStore } from "../../../core/sync/store-port";

export interface DeviceOptions {
  readonly exchange?: HttpExchange;
  readonly timers?: Timers;
  readonly clock?: () => number;
  /** New note and folder ids, for a run that must pick the same notes each time it is replayed. */
  readonly ids?: () => string;
}

export interface Session {
  readonly server: string;
  readonly userId: string;
  readonly deviceId: string;
  readonly token: string;
  readonly epoch: string;
}

export class Device {
  readonly editors = new Map<string, EditorState>();
  readonly warnings: string[] = [];
  session: Session | null = null;

  private constructor(
    readonly name: string,
    readonly repo: Repo,
    readonly store: SyncStore,
    readonly api: SyncApi,
    readonly core: SyncCore,
  ) {}

  static async create(name: string, opts: DeviceOptions = {}): Promise<Device> {
    // openDatabase reaches the global factory; each device gets a factory of its own.
    const factory = new IDBFactory();
    (globalThis as { indexedDB: IDBFactory }).indexedDB = factory;
    const db = await openDatabase("tamblor", () => {});
    const repo = new Repo(db, opts.clock ?? Date.now, opts.ids);
    const store = repoSyncStore(repo);
    const api = new SyncApi(opts.exchange, opts.timers ?? systemTimers);
    let dev: Device | null = null;
    const hooks = {
      editorState: (id: string): EditorState => dev?.editors.get(id) ?? "closed",
      anyDirty: () => [...(dev?.editors.values() ?? [])].includes("dirty"),
    };
    const core = new SyncCore(store, api, hooks, opts.clock ?? Date.now, { warn: (m) => dev?.warnings.push(m) });
    dev = new Device(name, repo, store, api, core);
    return dev;
  }

  /** Registers (or logs in) and bases the ledger on the account, as sign-in does. */
  async signUp(server: string, username: string, password = "password-1234", register = true): Promise<Session> {
    const ep = { server, token: null };
    const req = { username, password, device_name: this.name, platform: "web" as const };
    const a = register ? await this.api.register(ep, { ...req, invite_code: "" }) : await this.api.login(ep, req);
    if (!(await this.core.ledgerMatches(a.user_id, server, a.epoch))) await this.core.reset(a.user_id, server, a.epoch);
    this.session = { server, userId: a.user_id, deviceId: a.device_id, token: a.token, epoch: a.epoch };
    return this.session;
  }

  context(): CycleContext {
    const s = this.session;
    if (s === null) throw new Error(`${this.name} is not signed in`);
    return { endpoint: { server: s.server, token: s.token }, deviceId: s.deviceId, epoch: null };
  }

  sync(): Promise<void> {
    return this.core.cycle(this.context());
  }

  async notes(): Promise<Note[]> {
    return (await this.repo.loadAll()).notes.sort((a, b) => (a.id < b.id ? -1 : 1));
  }

  close(): void {
    this.repo.db.close();
  }
}
