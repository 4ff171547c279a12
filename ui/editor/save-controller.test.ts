import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Note } from "../../core";
import { AUTOSAVE_CEILING_MS, SaveController, type NoteText, type SaveStatus } from "./save-controller";

function note(id: string, title: string, content: string, extra: Partial<Note> = {}): Note {
  return {
    id,
    folderId: null,
    title,
    content,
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
  } as Note;
}

// A pane without a view: the screen is two strings, the store a map, writes can be made to fail
// or to hang until released.
function harness(
  opts: { stored?: boolean; base?: NoteText; place?: { folderId: string | null; diaryDate: string | null } } = {},
) {
  const base = opts.base ?? { title: "", content: "" };
  const store = new Map<string, Note>();
  if (opts.stored !== false) store.set("n1", note("n1", base.title, base.content));
  const screen = { ...base };
  const writes: NoteText[] = [];
  const statuses: SaveStatus[] = [];
  let failNext = false;
  let gate: Promise<void> | null = null;
  let settled = 0;
  const write = async (id: string, t: NoteText, create: boolean) => {
    if (gate) await gate;
    if (failNext) {
      failNext = false;
      throw new Error("disk full");
    }
    if (!create && !store.has(id)) return null;
    writes.push({ title: t.title, content: t.content });
    const n = note(id, t.title, t.content);
    store.set(id, n);
    return n;
  };
  const ctl = new SaveController(
    {
      noteId: "n1",
      updateNote: (id, patch) => write(id, patch, false),
      createNote: async (init) => (await write(init.id, init, true))!,
      currentNote: () => store.get("n1"),
      draftPlace: () => opts.place ?? null,
      screen: () => ({ ...screen }),
      onStatus: (s) => statuses.push(s),
      onSettled: () => settled++,
    },
    base,
    opts.stored !== false,
  );
  const type = (text: string) => {
    screen.content += text;
    ctl.markDirty();
  };
  let release = () => {};
  return {
    ctl,
    store,
    screen,
    writes,
    statuses,
    type,
    get settled() {
      return settled;
    },
    failNextWrite: () => void (failNext = true),
    holdWrites: () =>
      void (gate = new Promise<void>(
        (r) =>
          (release = () => {
            gate = null;
            r();
          }),
      )),
    releaseWrites: () => release(),
  };
}

beforeEach(() => vi.useFakeTimers({ now: 1_000_000 }));
afterEach(() => vi.useRealTimers());

describe("autosave timing", () => {
  it("writes 800 ms after the last keystroke, not before", async () => {
    const h = harness();
    h.type("a");
    await vi.advanceTimersByTimeAsync(500);
    h.type("b");
    await vi.advanceTimersByTimeAsync(799);
    expect(h.writes).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.writes).toEqual([{ title: "", content: "ab" }]);
    expect(h.ctl.status).toBe("saved");
    expect(h.ctl.isDirty()).toBe(false);
  });

  it("saves about every 6 s while a key is pressed every 500 ms", async () => {
    const h = harness();
    const times: number[] = [];
    const start = Date.now();
    for (let i = 0; i < 30; i++) {
      h.type("x");
      const before = h.writes.length;
      await vi.advanceTimersByTimeAsync(500);
      if (h.writes.length > before) times.push(Date.now() - start);
    }
    expect(times.length).toBeGreaterThanOrEqual(2);
    expect(times[0]).toBeLessThanOrEqual(AUTOSAVE_CEILING_MS + 500);
    for (let i = 1; i < times.length; i++)
      expect(times[i] - times[i - 1]).toBeLessThanOrEqual(AUTOSAVE_CEILING_MS + 500);
  });

  it("calls settle 2.5 s after a save", async () => {
    const h = harness();
    h.type("a");
    await vi.advanceTimersByTimeAsync(800);
    expect(h.settled).toBe(0);
    await vi.advanceTimersByTimeAsync(2_500);
    expect(h.settled).toBe(1);
  });
});

describe("status transitions", () => {
  it("goes dirty → saving → saved", async () => {
    const h = harness();
    h.type("a");
    await h.ctl.flush();
    expect(h.statuses).toEqual(["dirty", "saving", "saved"]);
  });

  it("stays dirty and saves again when typing went on during the write", async () => {
    const h = harness();
    h.type("a");
    h.holdWrites();
    const first = h.ctl.flush();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.ctl.isDirty()).toBe(true);
    h.type("b");
    h.releaseWrites();
    await first;
    expect(h.ctl.status).toBe("dirty");
    await vi.advanceTimersByTimeAsync(800);
    expect(h.writes.map((w) => w.content)).toEqual(["a", "ab"]);
    expect(h.ctl.status).toBe("saved");
  });

  it("shows an error, keeps the text and writes everything on the next attempt", async () => {
    const h = harness({ base: { title: "t", content: "old" } });
    h.type(" new");
    h.failNextWrite();
    await expect(h.ctl.flush()).rejects.toThrow();
    expect(h.ctl.status).toBe("error");
    expect(h.ctl.base.content).toBe("old");
    await vi.advanceTimersByTimeAsync(60_000);
    expect(h.writes).toEqual([]);
    await h.ctl.flush();
    expect(h.writes).toEqual([{ title: "t", content: "old new" }]);
    expect(h.ctl.status).toBe("saved");
  });

  it("queues a second flush behind a running save, which finds nothing to write", async () => {
    const h = harness();
    h.type("a");
    h.holdWrites();
    const first = h.ctl.flush();
    const second = h.ctl.flush();
    h.releaseWrites();
    await Promise.all([first, second]);
    expect(h.writes.length).toBe(1);
    expect(h.ctl.status).toBe("saved");
  });

  it("writes nothing for a note in the trash or one deleted for good", async () => {
    for (const gone of ["trash", "purged"] as const) {
      const h = harness({ base: { title: "", content: "x" } });
      if (gone === "trash") h.store.set("n1", note("n1", "", "x", { deletedAt: 5 }));
      else h.store.delete("n1");
      h.type("y");
      await h.ctl.flush();
      expect(h.writes).toEqual([]);
    }
  });
});

describe("drafts", () => {
  it("creates nothing when closed blank, and the note with its place on the first non-blank save", async () => {
    const h = harness({ stored: false, place: { folderId: "f1", diaryDate: null } });
    await h.ctl.flush();
    expect(h.store.size).toBe(0);
    expect(h.ctl.status).toBe("saved");
    h.type("hello");
    await vi.advanceTimersByTimeAsync(800);
    expect(h.store.get("n1")?.content).toBe("hello");
    expect(h.ctl.stored).toBe(true);
  });

  it("creates a title-only note on its first autosave", async () => {
    const h = harness({ stored: false });
    h.screen.title = "计划";
    h.ctl.markDirty();
    await vi.advanceTimersByTimeAsync(800);
    expect(h.store.get("n1")?.title).toBe("计划");
  });

  it("creates an empty note when a forced flush or ensureStored asks", async () => {
    const h = harness({ stored: false });
    expect(await h.ctl.ensureStored()).toBe(true);
    expect(h.store.get("n1")?.content).toBe("");
  });

  it("reports false from ensureStored when the creation failed", async () => {
    const h = harness({ stored: false });
    h.failNextWrite();
    expect(await h.ctl.ensureStored()).toBe(false);
    expect(h.ctl.stored).toBe(false);
  });
});

describe("store changes", () => {
  const base = { title: "T", content: "first line.\nsecond line." };

  it("ignores the echo of its own save", async () => {
    const h = harness({ base });
    h.type("!");
    h.holdWrites();
    const done = h.ctl.flush();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.ctl.incoming(note("n1", "T", base.content + "!"))).toEqual({});
    h.releaseWrites();
    await done;
  });

  it("replaces a clean text and keeps it clean", () => {
    const h = harness({ base });
    expect(h.ctl.incoming(note("n1", "T", "restored"))).toEqual({ content: "restored" });
    expect(h.ctl.isDirty()).toBe(false);
    expect(h.ctl.base.content).toBe("restored");
  });

  it("merges into unsaved text, keeps both sides and saves the result", async () => {
    const h = harness({ base });
    h.screen.content = "FIRST line.\nsecond line.";
    h.ctl.markDirty();
    const applied = h.ctl.incoming(note("n1", "T", "first line.\nsecond LINE."));
    expect(applied.content).toBe("FIRST line.\nsecond LINE.");
    h.screen.content = applied.content!;
    await vi.advanceTimersByTimeAsync(800);
    expect(h.writes.at(-1)?.content).toBe("FIRST line.\nsecond LINE.");
  });

  it("keeps the local text and saves it over the incoming one when no merge is possible", async () => {
    const h = harness({ base });
    h.screen.content = "mine";
    h.ctl.markDirty();
    const applied = h.ctl.incoming(note("n1", "T", "theirs"));
    expect(applied.content).toBeUndefined();
    await h.ctl.flush();
    expect(h.writes.at(-1)?.content).toBe("mine");
  });

  it.each([
    ["untouched title takes the new one", "T", { title: "New" }],
    ["edited title stays", "Mine", {}],
  ])("%s", (_name, screenTitle, expected) => {
    const h = harness({ base });
    h.screen.title = screenTitle;
    expect(h.ctl.incoming(note("n1", "New", base.content))).toEqual(expected);
    expect(h.ctl.base.title).toBe("New");
  });
});
