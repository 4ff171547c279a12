// What the repository announces after a commit. Listeners receive the very records that were
// written and must not change them.

import type { Folder, Note, Profile } from "../model/records";

/** One committed change: every member is optional. */
export interface ChangeEvent {
  /** Notes created or changed (moving to the trash is a change). */
  readonly notes?: readonly Note[];
  /** Ids of notes removed for good. */
  readonly notesGone?: readonly string[];
  /** Folders created or changed. */
  readonly folders?: readonly Folder[];
  /** Ids of folders removed for good. */
  readonly foldersGone?: readonly string[];
  /** The new profile. */
  readonly profile?: Profile;
}

/** Receives every `ChangeEvent`, synchronously, after the commit it describes. */
export type ChangeListener = (event: ChangeEvent) => void;
