import "fake-indexeddb/auto";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  newId,
  openDatabase,
  Repo,
  KV_WELCOMED,
  repoSyncStore,
  SyncApi,
  SyncEngine,
  type HttpExchange,
  type Note,
} from "../../core/index";
import { JOURNAL_KEY, readJournal, type JournalEntry } from "../editor/unsaved-journal";
import { appStore, AppStore } from "../app/app-store";
import { startApp } from "./startup";
import { collectTodos, layoutOf, toggleTodo, type TodoLayout } from "./todo-view";
import { currentToasts, dismissToast } from "../toolkit/toast";
import { WELCOME_BODY, WELCOME_TITLE } from "../app/welcome";
import { DEFAULT_SETTINGS } from "../app/settings";

const flushEvents = () => new Promise((r) => setTimeout(r, 0));

describe("start-up", () => {
  it("makes the welcome note once per empty database, and not again after it is deleted", async () => {
    const dbName = `start-${newId()}`;
    const first = new AppStore(DEFAULT_SETTINGS);
    const { repo } = await startApp({ store: first, dbName });
    const notes = [...first.get().notes.values()];
    expect(notes.map((n) => [n.title, n.content])).toEqual([[WELCOME_TITLE, WELCOME_BODY]]);
    expect(notes[0].tags).toEqual(["欢迎"]);
    expect(WELCOME_BODY.split("\n")).toHaveLength(32);

    await repo.deleteNotesForever([notes[0].id]);
    const again = new AppStore(DEFAULT_SETTINGS);
    await startApp({ store: again, dbName });
    expect(again.get().notes.size).toBe(0);
  });

  it("marks a database that already holds notes as welcomed, without a welcome note", async () => {
    const dbName = `start-${newId()}`;
    const repo = new Repo(await openDatabase(dbName));
    await repo.createNote({ title: "旧笔记", content: "x" });
    const store = new AppStore(DEFAULT_SETTINGS);
    await startApp({ store, dbName });
    expect([...store.get().notes.values()].map((n) => n.title)).toEqual(["旧笔记"]);
    expect(await repo.getKv(KV_WELCOMED)).toBe(true);
  });

  it("keeps the state current from the store's change events", async () => {
    const store = new AppStore(DEFAULT_SETTINGS);
    const { repo } = await startApp({ store, dbName: `start-${newId()}` });
    const folder = await repo.createFolder("工作", null);
    await flushEvents();
    expect(store.get().folders.get(folder?.id ?? "")?.name).toBe("工作");
  });

  it("rejects when the database cannot be opened", async () => {
    const open = vi.spyOn(indexedDB, "open").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    await expect(startApp({ store: new AppStore(DEFAULT_SETTINGS), dbName: `start-${newId()}` })).rejects.toThrow(
      "denied",
    );
    open.mockRestore();
  });
});

class MemoryStorage {
  private m = new Map<string, string>();
  get length() {
    return this.m.size;
  }
  clear() {
    this.m.clear();
  }
  getItem(k: string) {
    return this.m.get(k) ?? null;
  }
  key(i: number) {
    return [...this.m.keys()][i] ?? null;
  }
  removeItem(k: string) {
    this.m.delete(k);
  }
  setItem(k: string, v: string) {
    this.m.set(k, v);
  }
}

describe("start-up and the unsaved-text journal", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it("stores what the last page left in the journal before the notes are loaded", async () => {
    const dbName = `start-${newId()}`;
    const repo = new Repo(await openDatabase(dbName));
    const note = await repo.createNote({ title: "计划", content: "周一" });
    const entry: JournalEntry = {
      id: note.id,
      title: "计划",
      content: "周一 开会",
      baseTitle: "计划",
      baseContent: "周一",
      stored: true,
      folderId: null,
      diaryDate: null,
      at: Date.now(),
    };
    const local = new MemoryStorage();
    local.setItem(JOURNAL_KEY, JSON.stringify({ [note.id]: entry }));
    vi.stubGlobal("localStorage", local);

    const store = new AppStore(DEFAULT_SETTINGS);
    // The first state that holds notes is what the first editor opens on: it must have the text.
    const firstLoaded: Note[] = [];
    store.subscribe((s) => {
      if (firstLoaded.length === 0 && s.notes.size > 0) firstLoaded.push(...s.notes.values());
    });
    await startApp({ store, dbName });
    expect(firstLoaded.map((n) => n.content)).toEqual(["周一 开会"]);
    expect((await repo.getNote(note.id))?.content).toBe("周一 开会");
    expect(readJournal(local)).toEqual({});
  });
});

describe("start-up and sync", () => {
  it("creates the engine on the loaded notebook and waits for its start", async () => {
    const requests: string[] = [];
    const exchange: HttpExchange = async (url) => {
      requests.push(url);
      throw new Error("no network in this test");
    };
    const store = new AppStore(DEFAULT_SETTINGS);
    let notesAtCreation = -1;
    const { sync } = await startApp({
      store,
      dbName: `start-${newId()}`,
      createSync: (repo, s, registry) => {
        notesAtCreation = s.get().notes.size;
        return new SyncEngine({
          store: repoSyncStore(repo),
          hooks: { editorState: registry.state, anyDirty: registry.anyDirty },
          publish: (ui) => s.set({ sync: ui }),
          api: new SyncApi(exchange),
          page: {
            visible: () => true,
            onVisibilityChange: () => () => {},
            onOnline: () => () => {},
            onPageHide: () => () => {},
          },
          socket: null,
          deviceName: "测试",
          platform: "web",
          welcome: { title: WELCOME_TITLE, content: WELCOME_BODY },
        });
      },
    });
    expect(notesAtCreation).toBe(1); // the welcome note was already loaded
    expect(sync).not.toBeNull();
    const ui = store.get().sync;
    expect([ui.ready, ui.signedIn, ui.needsLogin, ui.syncing]).toEqual([true, false, false, false]);
    expect(ui.pending).toBe(1); // the welcome note waits for an account
    await new Promise((r) => setTimeout(r, 50));
    expect(requests).toEqual([]);
    sync?.stop();
  });

  it.each([
    [
      "creating it throws",
      () => {
        throw new Error("坏了");
      },
    ],
    [
      "its start fails",
      (repo: Repo, s: AppStore) => {
        const engine = {
          start: async () => {
            s.set({ sync: { ...s.get().sync, ready: true } });
            throw new Error("坏了");
          },
          stop: vi.fn(),
        };
        return engine as unknown as SyncEngine;
      },
    ],
  ])("opens the notebook anyway when %s", async (_name, createSync) => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const store = new AppStore(DEFAULT_SETTINGS);
    const { sync } = await startApp({ store, dbName: `start-${newId()}`, createSync });
    expect(store.get().notes.size).toBe(1);
    expect(sync).toBeNull();
    expect(store.get().sync.ready).toBe(false);
    expect(logged).toHaveBeenCalledWith("同步失败：", expect.objectContaining({ message: "坏了" }));
    logged.mockRestore();
  });
});

describe("ticking a task from the to-do view", () => {
  afterEach(() => {
    for (const t of currentToasts()) dismissToast(t.id);
  });

  async function withNote(content: string) {
    const { repo } = await startApp({ store: appStore, dbName: `todo-${newId()}` });
    const note = await repo.createNote({ content });
    await flushEvents();
    return { repo, note };
  }

  it("flips the line, counts nothing as written and offers an undo that flips it back", async () => {
    const { repo, note } = await withNote("- [ ] 买牛奶");
    const before = await repo.writingLog();
    await toggleTodo(repo, note.id, { line: 0, done: false, text: "买牛奶" });
    expect((await repo.getNote(note.id))?.content).toBe("- [x] 买牛奶");
    expect(await repo.writingLog()).toEqual(before);
    await flushEvents();
    const [toast] = currentToasts();
    expect([toast.text, toast.action?.label]).toEqual(["已标为完成", "撤销"]);
    toast.action?.run();
    await vi.waitFor(async () => expect((await repo.getNote(note.id))?.content).toBe("- [ ] 买牛奶"));
  });

  it("keeps a held layout: notes in their places, ticked rows shown, new notes after", () => {
    const at = (id: string, content: string, updatedAt: number) => ({ id, content, updatedAt }) as Note;
    const start = [at("a", "- [ ] 一", 3), at("b", "- [ ] 二\n- [ ] 三", 2)];
    const layout = layoutOf(collectTodos(start, false).groups);
    // "b" was ticked (and so is newest); "c" arrived meanwhile.
    const now = [at("a", "- [ ] 一", 3), at("b", "- [x] 二\n- [ ] 三", 5), at("c", "- [ ] 四", 4)];
    const shown = (layout: TodoLayout | null) =>
      collectTodos(now, false, layout).groups.map((g) => `${g.note.id}:${g.tasks.map((t) => t.text).join(",")}`);
    expect(shown(layout)).toEqual(["a:一", "b:二,三", "c:四"]);
    expect(shown(null)).toEqual(["b:三", "c:四", "a:一"]);
  });

  it("refuses a task whose line changed and writes nothing", async () => {
    const { repo, note } = await withNote("标题\n- [ ] 买牛奶");
    await toggleTodo(repo, note.id, { line: 0, done: false, text: "买牛奶" });
    expect((await repo.getNote(note.id))?.content).toBe("标题\n- [ ] 买牛奶");
    expect(currentToasts().map((t) => t.text)).toEqual(["这条待办刚被改过，列表已刷新"]);
  });
});
