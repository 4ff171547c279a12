// The notebook read that a start begins from the page's first, small script, while the rest of the
// program is still loading and compiling: on a big notebook that read takes longer than anything
// else before the first list is drawn, and it needs nothing of the program. The database answers
// one read after another, so what start-up needs before the notes is read first, in one small
// read; and when the last start kept a first screen the whole read is left to start-up, which
// reads those few notes before it.

import type { Note } from "../../core/model/records";
import { KV_FIRST_SCREEN, KV_WELCOMED } from "../../core/store/kv";
import { Repo, type LoadedNotebook } from "../../core/store/repo";
import { openDatabase, type TamblorDB } from "../../core/store/schema";
import { warmDerived } from "../../core/text/derived-index";
import { mergeInOrder, noteOrder } from "../app/note-order";
import { loadSettings, type SortOrder } from "../app/settings";

/** What start-up needs before the notes. */
export interface EarlyStart {
  readonly welcomed: boolean;
  /**
   * The folders and the profile (no notes), so that the frame and the sidebar are drawn while
   * the notes come in. Null when a first screen was kept.
   */
  readonly shell: LoadedNotebook | null;
}

/** The connection, and the notebook as start-up would read it. */
export interface EarlyRead {
  readonly db: Promise<TamblorDB>;
  readonly start: Promise<EarlyStart>;
  /** Null when a first screen was kept: start-up reads the notebook itself, after it. */
  readonly notebook: Promise<LoadedNotebook | null>;
}

/** Opens the default database and, without a kept first screen, reads the whole notebook. */
export function beginEarlyRead(): EarlyRead {
  const db = openDatabase();
  const kv = db.then((d) => Promise.all([d.get("kv", KV_WELCOMED), d.get("kv", KV_FIRST_SCREEN)]));
  const start = Promise.all([db, kv]).then(async ([d, [welcomed, kept]]): Promise<EarlyStart> => ({
    welcomed: welcomed === true,
    shell: kept === undefined ? await new Repo(d).loadSome([]) : null,
  }));
  // Asked for in the same turn as the small read above (which the database answers first), not
  // after its answer has come back.
  const notebook = Promise.all([db, kv]).then(([d, [, kept]]) =>
    kept === undefined ? readNotebook(new Repo(d), loadSettings().sort) : null,
  );
  // Start-up awaits them and reports a failure; until then a rejection is not unhandled.
  for (const p of [db, kv, start, notebook]) p.catch(() => {});
  return { db, start, notebook };
}

/**
 * The whole notebook, its notes in the order of the lists the start draws (by the sort setting):
 * the database takes longer for the next slice than the page needs to count this one and merge it
 * in, so that once the last slice is in, the list is all but sorted.
 */
export async function readNotebook(repo: Repo, sort: SortOrder): Promise<LoadedNotebook> {
  const order = noteOrder(sort);
  let notes: Note[] = [];
  const read = await repo.loadAll((slice) => {
    warmDerived(slice);
    notes = mergeInOrder(notes, [...slice].sort(order), order);
  });
  return { ...read, notes };
}

/** A read this window will not use (it is not allowed to start): its connection is closed. */
export function dropEarlyRead(early: EarlyRead): void {
  early.db.then(
    (d) => d.close(),
    () => {},
  );
}
