import "fake-indexeddb/auto";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  deriveIndex,
  KV_FIRST_SCREEN,
  KV_WELCOMED,
  newId,
  openDatabase,
  Repo,
  type Folder,
  type Note,
} from "../../core/index";
import { AppStore, type AppState } from "../app/app-store";
import {
  FIRST_SCREEN_NOTES,
  headFor,
  NO_LIST,
  keepFirstScreen,
  readFirstScreen,
  takeFirstScreen,
  windowFirstScreen,
  type FirstScreen,
  type FirstScreenSource,
} from "../app/first-screen";
import { DEFAULT_SETTINGS } from "../app/settings";
import { startApp } from "./startup";
import { DEFAULT_ROUTE, RouteStore, type HistoryPort, type Route, type Scope } from "../app/route";

const HOUR = 3_600_000;
/** A sound stored record. */
const GOOD = {
  v: 1,
  lists: [{ scope: "#/all", ids: ["a"], count: 1 }],
  counts: { all: 1, diary: 0, todos: 0, trash: 0, tagKinds: 1, folderTotal: [["f", 1]], tags: [["x", 1]] },
};
const TODO: Scope = { kind: "todo" };
const T0 = Date.UTC(2024, 4, 1, 2, 0, 0);

/** A database holding `count` notes, one an hour apart (the newest last), some in a folder. */
async function notebook(count: number) {
  const dbName = `first-${newId()}`;
  let now = T0;
  const repo = new Repo(await openDatabase(dbName), () => now);
  const folder = (await repo.createFolder("工作", null)) as Folder;
  const notes: Note[] = [];
  for (let i = 0; i < count; i++) {
    now = T0 + i * HOUR;
    notes.push(
      await repo.createNote({
        title: `第 ${i} 篇`,
        content: `内容 #标签${i % 3}${i % 10 === 0 ? "\n- [ ] 待办" : ""}`,
        folderId: i % 2 ? folder.id : null,
      }),
    );
  }
  await repo.setKv(KV_WELCOMED, true);
  return { dbName, repo, folder, notes };
}

/** Saves the first screen of `route` over what is stored now, as a running window would. */
async function keepScreen(repo: Repo, route: Route): Promise<FirstScreen> {
  const loaded = await repo.loadAll();
  const index = deriveIndex(new Map(loaded.notes.map((n) => [n.id, n])), new Map(loaded.folders.map((f) => [f.id, f])));
  const screen = takeFirstScreen(index, route, "updated");
  const source: FirstScreenSource = { take: () => screen, onChange: () => () => {} };
  const stop = keepFirstScreen(repo, source, 0);
  await vi.waitFor(async () => expect(await repo.getKv(KV_FIRST_SCREEN)).toBeDefined());
  stop();
  return screen;
}

/** Starts on `route`; `first` is the state as it was when the workspace could first be drawn. */
async function startSeeing(dbName: string, route: Route): Promise<{ store: AppStore; first: AppState }> {
  const store = new AppStore(DEFAULT_SETTINGS);
  let first: AppState | null = null;
  await startApp({ store, dbName, route, onFirstScreen: () => void (first = store.get()) });
  if (first === null) throw new Error("never drawn");
  return { store, first };
}

describe("taking and reading back the first screen", () => {
  it("keeps the newest notes of the route's list and of all notes, the open note and the sidebar figures", async () => {
    const { repo, folder, notes } = await notebook(FIRST_SCREEN_NOTES + 20);
    const oldest = notes[0].id;
    const route: Route = { scope: { kind: "folder", id: folder.id }, note: oldest };
    const screen = await keepScreen(repo, route);
    const back = readFirstScreen(structuredClone(await repo.getKv(KV_FIRST_SCREEN)));
    expect(back).toEqual(screen);

    const [inFolder, all] = screen.lists;
    expect(inFolder.scope).toBe(`#/folder/${folder.id}`);
    expect(inFolder.count).toBe(40);
    // Newest first, only the folder's notes, then the open note although it is not at the head.
    expect(inFolder.ids.slice(0, 3)).toEqual([notes[79].id, notes[77].id, notes[75].id]);
    expect(inFolder.ids.at(-1)).toBe(oldest);
    expect(all.ids).toHaveLength(FIRST_SCREEN_NOTES);
    expect(all.ids[0]).toBe(notes[79].id);
    expect(screen.counts).toMatchObject({ all: 80, todos: 8, trash: 0, tagKinds: 3 });
    expect(screen.counts.folderTotal.get(folder.id)).toBe(40);

    expect(headFor(screen, DEFAULT_ROUTE)).toBe(all);
    expect(headFor(screen, { scope: { kind: "all" }, note: oldest })?.ids.at(-1)).toBe(oldest);
    expect(headFor(screen, { scope: { kind: "todo" }, note: null })).toBeNull();
    expect(headFor(screen, { scope: { kind: "tag", tag: "标签1" }, note: null })).toBeNull();
  });

  it.each([
    ["nothing", undefined],
    ["another format", { ...GOOD, v: 2 }],
    ["a list without ids", { ...GOOD, lists: [{ scope: "#/all", count: 1 }] }],
    ["an id that is not text", { ...GOOD, lists: [{ scope: "#/all", ids: [7], count: 1 }] }],
    ["too many ids", { ...GOOD, lists: [{ scope: "#/all", ids: Array(FIRST_SCREEN_NOTES + 2).fill("a"), count: 1 }] }],
    ["a negative count", { ...GOOD, counts: { ...GOOD.counts, todos: -1 } }],
    ["a broken folder count", { ...GOOD, counts: { ...GOOD.counts, folderTotal: [["f"]] } }],
    ["tags as objects", { ...GOOD, counts: { ...GOOD.counts, tags: [{ tag: "x", count: 1 }] } }],
  ])("counts %s as no first screen", (_name, stored) => {
    expect(readFirstScreen(stored)).toBeNull();
  });

  it("accepts a sound record", () => {
    expect(readFirstScreen(GOOD)?.counts.tags).toEqual([{ tag: "x", count: 1 }]);
  });
});

describe("the window's first screen", () => {
  it("is taken only from the whole notebook, and not once another window has taken over", async () => {
    const { repo, notes } = await notebook(2);
    const loaded = await repo.loadAll();
    const store = new AppStore(DEFAULT_SETTINGS);
    store.set({ notes: new Map(loaded.notes.map((n) => [n.id, n])) });
    const port: HistoryPort = {
      hash: () => "#/all",
      state: () => null,
      push() {},
      replace() {},
      go() {},
      onPop: () => () => {},
    };
    let writable = true;
    const source = windowFirstScreen(store, new RouteStore(port), () => writable);
    expect(source.take()?.lists[0].ids).toEqual([notes[1].id, notes[0].id]);
    writable = false;
    expect(source.take()).toBeNull();
    writable = true;
    store.set({ firstScreen: { list: { scope: "#/all", ids: [], count: 0 }, counts: readFirstScreen(GOOD)!.counts } });
    expect(source.take()).toBeNull();
  });
});

describe("keeping the first screen up to date", () => {
  afterEach(() => {
    vi.restoreAllMocks();
  });

  it("writes after changes, and not again while nothing changed", async () => {
    const { repo } = await notebook(3);
    let listener = () => {};
    let screen: FirstScreen | null = null;
    const source: FirstScreenSource = { take: () => screen, onChange: (l) => ((listener = l), () => {}) };
    const put = vi.spyOn(repo, "setKv");
    const stop = keepFirstScreen(repo, source, 5);
    await new Promise((r) => setTimeout(r, 20));
    expect(put).not.toHaveBeenCalled(); // nothing to take yet: the notebook is still loading

    const loaded = await repo.loadAll();
    screen = takeFirstScreen(
      deriveIndex(new Map(loaded.notes.map((n) => [n.id, n])), new Map()),
      DEFAULT_ROUTE,
      "updated",
    );
    listener();
    await vi.waitFor(() => expect(put).toHaveBeenCalledTimes(1));
    listener(); // a change that leaves the first screen as it was
    await new Promise((r) => setTimeout(r, 20));
    expect(put).toHaveBeenCalledTimes(1);
    stop();
  });
});

describe("starting from the first screen", () => {
  afterEach(() => {
    vi.restoreAllMocks();
  });

  it("draws the kept notes and figures first, then the whole notebook", async () => {
    const { dbName, repo, notes } = await notebook(FIRST_SCREEN_NOTES + 20);
    await keepScreen(repo, DEFAULT_ROUTE);
    const { store, first } = await startSeeing(dbName, DEFAULT_ROUTE);
    const early = {
      notes: first.notes.size,
      all: first.firstScreen?.counts.all,
      newest: first.notes.has(notes[79].id),
    };
    expect(early).toEqual({ notes: FIRST_SCREEN_NOTES, all: 80, newest: true });
    expect(store.get().notes.size).toBe(80);
    expect(store.get().firstScreen).toBeNull();
  });

  it.each([
    ["the to-do view", TODO, false, "kept", 0],
    ["the to-do view with a note open", TODO, true, "kept", 1],
    ["kept notes that are all gone", DEFAULT_ROUTE.scope, false, "kept, then all deleted", 0],
    ["no kept first screen", DEFAULT_ROUTE.scope, false, "none", 0],
  ] as const)(
    "with %s, draws the frame early and lets every list wait",
    async (_name, scope, withNote, record, early) => {
      const { dbName, repo, notes } = await notebook(4);
      const kept = record !== "none";
      if (kept) await keepScreen(repo, DEFAULT_ROUTE);
      if (record === "kept, then all deleted") await repo.deleteNotesForever(notes.map((n) => n.id));
      const start: Route = { scope, note: withNote ? notes[2].id : null };
      const { store, first } = await startSeeing(dbName, start);
      const seen = { notes: first.notes.size, list: first.firstScreen?.list.scope, all: first.firstScreen?.counts.all };
      // Without a kept first screen there are no figures to show yet.
      expect(seen).toEqual({ notes: early, list: NO_LIST, all: kept ? 4 : 0 });
      expect(store.get().firstScreen).toBeNull();
    },
  );

  it("keeps a change stored while the notebook was being read, already for those waiting on the whole notebook", async () => {
    const { dbName, repo, notes } = await notebook(5);
    await keepScreen(repo, DEFAULT_ROUTE);
    const store = new AppStore(DEFAULT_SETTINGS);
    const target = notes[4].id;
    const realLoad = Repo.prototype.loadAll;
    // The read sees the notebook as it was; the edit is stored after it, while the first screen is up.
    vi.spyOn(Repo.prototype, "loadAll").mockImplementation(async function (this: Repo, onSlice) {
      const before = await realLoad.call(this, onSlice);
      await this.updateNote(target, { content: "刚写下的字" });
      await this.trashNotes([notes[3].id]);
      return before;
    });
    let whole: string | undefined;
    const onFirstScreen = () =>
      void store.whenNotebookLoaded().then(() => (whole = store.get().notes.get(target)?.content));
    await startApp({ store, dbName, route: DEFAULT_ROUTE, onFirstScreen });
    await new Promise((r) => setTimeout(r, 0));
    expect(whole).toBe("刚写下的字");
    expect(store.get().notes.get(target)?.content).toBe("刚写下的字");
    expect(store.get().notes.get(notes[3].id)?.deletedAt).not.toBeNull();
    expect(store.get().notes.size).toBe(5);
  });
});
