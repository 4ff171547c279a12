import { describe, expect, it, vi } from "vitest";
import type { Note } from "../../core";
import { journalDrop, journalPut, readJournal, rescuedText, rescueUnsaved, type JournalEntry } from "./unsaved-journal";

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

const note = (title: string, content: string, deletedAt: number | null = null) =>
  ({ id: "n1", title, content, deletedAt }) as unknown as Note;
const entry = (over: Partial<JournalEntry> = {}): JournalEntry => ({
  id: "n1",
  title: "T",
  content: "base text. mine",
  baseTitle: "T",
  baseContent: "base text.",
  stored: true,
  folderId: null,
  diaryDate: null,
  at: 1,
  ...over,
});

describe("rescuedText", () => {
  it.each<[string, JournalEntry, Note | null, ReturnType<typeof rescuedText>]>([
    ["store unchanged: the journal text", entry(), note("T", "base text."), { title: "T", content: "base text. mine" }],
    ["store already has it: nothing", entry(), note("T", "base text. mine"), null],
    [
      "store changed elsewhere: merged",
      entry({ baseContent: "a.\nb.", content: "A.\nb." }),
      note("T", "a.\nB."),
      { title: "T", content: "A.\nB." },
    ],
    [
      "untouched title keeps the stored one",
      entry(),
      note("Other", "base text."),
      { title: "Other", content: "base text. mine" },
    ],
    [
      "typed title wins",
      entry({ title: "Mine" }),
      note("Other", "base text."),
      { title: "Mine", content: "base text. mine" },
    ],
    ["trashed note: nothing", entry(), note("T", "base text.", 5), null],
    ["deleted for good: nothing", entry(), null, null],
    ["unstored draft with text: created", entry({ stored: false }), null, "create"],
    ["unstored blank draft: nothing", entry({ stored: false, title: " ", content: "" }), null, null],
  ])("%s", (_name, e, n, expected) => {
    expect(rescuedText(e, n)).toEqual(expected);
  });
});

describe("the journal", () => {
  it("keeps one entry per note, drops it, and reads damage as empty", () => {
    const s = new MemoryStorage();
    journalPut(entry(), s);
    journalPut(entry({ content: "newer" }), s);
    expect(Object.values(readJournal(s)).map((e) => e.content)).toEqual(["newer"]);
    journalDrop("n1", s);
    expect(s.length).toBe(0);
    s.setItem("tb.unsaved", "{not json");
    expect(readJournal(s)).toEqual({});
  });

  it("stores entries and keeps those whose write failed for the next start", async () => {
    const s = new MemoryStorage();
    journalPut(entry(), s);
    journalPut(entry({ id: "n2", stored: false, content: "draft" }), s);
    const written: string[] = [];
    const repo = {
      getNote: async (id: string) => (id === "n1" ? note("T", "base text.") : null),
      updateNote: async (id: string) => {
        written.push(`update ${id}`);
        return null;
      },
      createNote: async (): Promise<Note> => {
        throw new Error("quota");
      },
    };
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(await rescueUnsaved(repo, s)).toBe(1);
    expect(logged).toHaveBeenCalledOnce();
    logged.mockRestore();
    expect(written).toEqual(["update n1"]);
    expect(Object.keys(readJournal(s))).toEqual(["n2"]);
  });
});
