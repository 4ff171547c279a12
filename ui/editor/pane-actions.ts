// The note actions the pane's header, banner, meta row and menu run. The note actions are the
// workspace's (they flush the editors themselves where they rewrite or remove the note); the
// pane adds only the mood, which has no action of its own elsewhere.

import type { Repo } from "../../core";
import { NoteActions } from "../actions/note-actions";
import { registry } from "../app/registry";
import * as slots from "../app/slots";
import { appStore } from "../app";
import { showToast } from "../toolkit";

export const pinNote = (repo: Repo, id: string, pinned: boolean) => NoteActions.pin(repo, [id], pinned);
export const trashNote = (repo: Repo, id: string) => NoteActions.trash(repo, [id]);
export const restoreNote = (repo: Repo, id: string) => NoteActions.restore(repo, [id]);
export const purgeNote = (repo: Repo, id: string) => NoteActions.purge(repo, [id]);
export const moveNote = (repo: Repo, id: string) => NoteActions.move(repo, [id]);
export const copyNoteLink = (id: string) => NoteActions.copyLink(id);

/** The single-note export, when the export feature is there. */
export function exportAction(repo: Repo, id: string): (() => void) | null {
  const run = registry.get(slots.exportNote);
  if (!run) return null;
  return () => {
    const note = appStore.get().notes.get(id);
    if (note) run(repo, note);
  };
}

export async function setNoteMood(repo: Repo, id: string, mood: number): Promise<void> {
  try {
    await repo.setMood(id, mood);
  } catch (err) {
    console.error("操作失败", err);
    showToast(`操作没有完成：${err instanceof Error ? err.message : String(err)}`, { tone: "error" });
  }
}
