import "fake-indexeddb/auto";
import { afterEach, describe, expect, it, vi } from "vitest";
import { newId, openDatabase, Repo, KV_WELCOMED } from "../../core/index";
import { appStore, AppStore } from "./app-store";
import { startApp } from "./startup";
import { toggleTodo } from "./todo-view";
import { currentToasts, dismissToast } from "./toolkit/toast";
import { WELCOME_BODY, WELCOME_TITLE } from "./welcome";
import { DEFAULT_SETTINGS } from "./settings";

const flushEvents = () => new Promise((r) => setTimeout(r, 0));

describe("start-up", () => {
  it("makes the welcome note once per empty database, and not again after it is deleted", async () => {
    const dbName = `start-${newId()}`;
    const first = new AppStore(DEFAULT_SETTINGS);
    await startApp({ store: first, dbName });
    const notes = [...first.get().notes.values()];
    expect(notes.map((n) => [n.title, n.content])).toEqual([[WELCOME_TITLE, WELCOME_BODY]]);
    expect(notes[0].tags).toEqual(["欢迎"]);
    expect(WELCOME_BODY.split("\n")).toHaveLength(32);

    await first.repo?.deleteNotesForever([notes[0].id]);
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
    await startApp({ store, dbName: `start-${newId()}` });
    const folder = await store.repo?.createFolder("工作", null);
    await flushEvents();
    expect(store.get().folders.get(folder?.id ?? "")?.name).toBe("工作");
  });

  it("rejects when the database cannot be opened", async () => {
    const open = vi.spyOn(indexedDB, "open").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    await expect(startApp({ store: new AppStore(DEFAULT_SETTINGS), dbName: `start-${newId()}` })).rejects.toThrow("denied");
    open.mockRestore();
  });
});

describe("ticking a task from the to-do view", () => {
  afterEach(() => {
    for (const t of currentToasts()) dismissToast(t.id);
  });

  async function withNote(content: string) {
    await startApp({ store: appStore, dbName: `todo-${newId()}` });
    const repo = appStore.repo as Repo;
    const note = await repo.createNote({ content });
    await flushEvents();
    return { repo, note };
  }

  it("flips the line and counts nothing as written", async () => {
    const { repo, note } = await withNote("- [ ] 买牛奶");
    const before = await repo.writingLog();
    await toggleTodo(note.id, { line: 0, done: false, text: "买牛奶" });
    expect((await repo.getNote(note.id))?.content).toBe("- [x] 买牛奶");
    expect(await repo.writingLog()).toEqual(before);
  });

  it("refuses a task whose line changed and writes nothing", async () => {
    const { repo, note } = await withNote("标题\n- [ ] 买牛奶");
    await toggleTodo(note.id, { line: 0, done: false, text: "买牛奶" });
    expect((await repo.getNote(note.id))?.content).toBe("标题\n- [ ] 买牛奶");
    expect(currentToasts().map((t) => t.text)).toEqual(["这条待办刚被改过，列表已刷新"]);
  });
});
