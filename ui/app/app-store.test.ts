import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Folder, Note } from "../../core/index";
import { AppStore, WRITING_REFRESH_MS } from "./app-store";
import { DEFAULT_SETTINGS } from "./settings";

function note(id: string, extra: Partial<Note> = {}): Note {
  return {
    id,
    folderId: null,
    title: "",
    content: "",
    pinned: false,
    createdAt: 1,
    updatedAt: 1,
    deletedAt: null,
    diaryDate: null,
    mood: 0,
    remindAt: null,
    images: [],
    tags: [],
    chars: 0,
    ...extra,
  };
}
const folder = (id: string): Folder => ({ id, parentId: null, name: id, createdAt: 1, updatedAt: 1, deletedAt: null });

describe("change batching", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function storeWithRepo() {
    const store = new AppStore(DEFAULT_SETTINGS);
    const writingLog = vi.fn(async () => ({ "2026-01-01": 5 }));
    store.follow({ writingLog, onChange: () => () => {} });
    const changes = vi.fn();
    store.subscribe(changes);
    return { store, writingLog, changes };
  }

  it("applies the events of one turn in one state change and one later writing refresh", async () => {
    const { store, writingLog, changes } = storeWithRepo();
    store.enqueue({ notes: [note("a"), note("b")] });
    store.enqueue({ notes: [note("a", { title: "new" })], notesGone: ["b"] });
    store.enqueue({ folders: [folder("f")] });
    expect(changes).not.toHaveBeenCalled();
    await Promise.resolve();
    expect(changes).toHaveBeenCalledTimes(1);
    const s = store.get();
    expect([...s.notes.keys()]).toEqual(["a"]);
    expect(s.notes.get("a")?.title).toBe("new");
    expect([...s.folders.keys()]).toEqual(["f"]);
    expect(writingLog).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(WRITING_REFRESH_MS);
    expect(writingLog).toHaveBeenCalledTimes(1);
    expect(store.get().writing).toEqual({ "2026-01-01": 5 });
  });

  it("keeps map identities when their content did not change", async () => {
    const { store, writingLog } = storeWithRepo();
    const before = store.get();
    store.enqueue({ profile: { phrases: ["x"], templates: [], dailyGoal: 0 } });
    await Promise.resolve();
    const after = store.get();
    expect(after.notes).toBe(before.notes);
    expect(after.folders).toBe(before.folders);
    expect(after.profile.phrases).toEqual(["x"]);
    await vi.advanceTimersByTimeAsync(WRITING_REFRESH_MS * 2);
    expect(writingLog).not.toHaveBeenCalled();
  });

  it("clears a draft whose note arrives in the same flush", async () => {
    const { store } = storeWithRepo();
    store.set({ draft: { id: "d", folderId: null, diaryDate: null, title: "", content: "x", caret: null } });
    store.enqueue({ notes: [note("other")] });
    await Promise.resolve();
    expect(store.get().draft?.id).toBe("d");
    store.enqueue({ notes: [note("d")] });
    await Promise.resolve();
    expect(store.get().draft).toBeNull();
  });

  it("schedules a fresh flush for events after a flush", async () => {
    const { store, changes } = storeWithRepo();
    store.enqueue({ notes: [note("a")] });
    await Promise.resolve();
    store.enqueue({ notes: [note("b")] });
    await Promise.resolve();
    expect(changes).toHaveBeenCalledTimes(2);
    expect(store.get().notes.size).toBe(2);
  });
});
