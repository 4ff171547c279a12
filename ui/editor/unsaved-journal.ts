// The last line of defence for typed text: when the page is hidden or goes away while a note
// holds unsaved text, that text is also written synchronously to local storage. A database
// write started at that moment may be cut off with the page; the journal is not. The next
// start stores what the journal holds, merged like any store change that met unsaved text.

import { mergeText, type Note } from "../../core";

/** Local-storage key of the journal. */
export const JOURNAL_KEY = "tb.unsaved";

/** One note's unsaved text, with what the store was known to hold when it was typed. */
export interface JournalEntry {
  id: string;
  title: string;
  content: string;
  /** The stored title and content the text was typed over. */
  baseTitle: string;
  baseContent: string;
  /** False for a draft that was never stored: it is created from here. */
  stored: boolean;
  folderId: string | null;
  diaryDate: string | null;
  at: number;
}

type Journal = Record<string, JournalEntry>;

function storage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

/** Reads the journal; a damaged one counts as empty. */
export function readJournal(store: Storage | null = storage()): Journal {
  try {
    const raw = store?.getItem(JOURNAL_KEY);
    const parsed: unknown = raw ? JSON.parse(raw) : {};
    return parsed && typeof parsed === "object" ? (parsed as Journal) : {};
  } catch {
    return {};
  }
}

function writeJournal(journal: Journal, store: Storage | null): void {
  if (!store) return;
  try {
    if (Object.keys(journal).length === 0) store.removeItem(JOURNAL_KEY);
    else store.setItem(JOURNAL_KEY, JSON.stringify(journal));
  } catch (err) {
    // A full local storage leaves only the database write; nothing more can be done here.
    console.warn("暂存未保存的文字失败", err);
  }
}

/** Records a note's unsaved text (replacing an older record of the same note). */
export function journalPut(entry: JournalEntry, store: Storage | null = storage()): void {
  const journal = readJournal(store);
  journal[entry.id] = entry;
  writeJournal(journal, store);
}

/** Forgets a note's record once the store holds what the screen shows. */
export function journalDrop(id: string, store: Storage | null = storage()): void {
  const journal = readJournal(store);
  if (!(id in journal)) return;
  delete journal[id];
  writeJournal(journal, store);
}

/** What storing a journal entry means for the note as it is stored now; null when nothing is to be written. */
export function rescuedText(
  entry: JournalEntry,
  note: Note | null,
): { title: string; content: string } | "create" | null {
  if (!note) return !entry.stored && (entry.title.trim() !== "" || entry.content.trim() !== "") ? "create" : null;
  // In the trash nothing is written, as in the pane.
  if (note.deletedAt !== null) return null;
  if (note.title === entry.title && note.content === entry.content) return null;
  const content =
    note.content === entry.baseContent
      ? entry.content
      : (mergeText(entry.baseContent, entry.content, note.content, true)?.text ?? entry.content);
  const title = entry.title === entry.baseTitle ? note.title : entry.title;
  return { title, content };
}

/** The part of the note store the rescue needs. */
export interface RescueStore {
  getNote(id: string): Promise<Note | null | undefined>;
  updateNote(id: string, patch: { title: string; content: string }): Promise<Note | null>;
  createNote(init: {
    id: string;
    folderId: string | null;
    diaryDate: string | null;
    title: string;
    content: string;
  }): Promise<Note>;
}

/** Stores every journal entry; entries are dropped once handled. Returns how many notes were written. */
export async function rescueUnsaved(repo: RescueStore, store: Storage | null = storage()): Promise<number> {
  let written = 0;
  for (const entry of Object.values(readJournal(store))) {
    try {
      const note = (await repo.getNote(entry.id)) ?? null;
      const text = rescuedText(entry, note);
      if (text === "create") {
        await repo.createNote({
          id: entry.id,
          folderId: entry.folderId,
          diaryDate: entry.diaryDate,
          title: entry.title,
          content: entry.content,
        });
        written++;
      } else if (text) {
        await repo.updateNote(entry.id, text);
        written++;
      }
      journalDrop(entry.id, store);
    } catch (err) {
      // Kept for the next start; the text stays in the journal.
      console.error("恢复未保存的文字失败", err);
    }
  }
  return written;
}
