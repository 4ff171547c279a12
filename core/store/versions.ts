// Version history: the kinds of versions, how many of each a note keeps, when an automatic
// snapshot is due, and the steps that run inside a caller's store transaction.

import type { Note, NoteVersion, VersionKind } from "../model/records";
import { newId } from "./ids";
import type { ReadTx, WriteTx } from "./kv";
import { forAll } from "./transaction";

/** Automatic snapshot before an edit overwrote the note. */
export const VERSION_AUTO: VersionKind = 0;
/** Archived by the user. */
export const VERSION_MANUAL: VersionKind = 1;
/** Snapshot before another version was restored. */
export const VERSION_BEFORE_RESTORE: VersionKind = 2;
/** Snapshot before a text merged by the server replaced local text. */
export const VERSION_BEFORE_SYNC: VersionKind = 4;

/** Manual versions kept per note. */
export const MANUAL_VERSIONS_KEPT = 30;
/** Before-restore versions kept per note. */
export const RESTORE_VERSIONS_KEPT = 10;
/** Before-merge versions kept per note. */
export const SYNC_VERSIONS_KEPT = 10;

/** Labels of the version kinds; kind 3 is recognised though nothing here creates it. */
export const VERSION_KIND_LABELS: Readonly<Record<number, string>> = {
  0: "自动保存",
  1: "手动存档",
  2: "恢复之前",
  3: "批量修改之前",
  4: "同步合并之前",
};
/** Label of any other kind value. */
export const VERSION_OTHER_LABEL = "历史版本";

/** The label shown for a version kind. */
export function versionKindLabel(kind: number): string {
  return VERSION_KIND_LABELS[kind] ?? VERSION_OTHER_LABEL;
}

/** Spacing and retention of automatic versions for notes up to `maxChars` characters. */
export interface SizeClass {
  readonly maxChars: number;
  readonly gapMs: number;
  readonly keep: number;
}

/** Larger notes are snapshotted less often and keep fewer automatic versions. */
export const AUTO_SIZE_CLASSES: readonly SizeClass[] = [
  { maxChars: 20_000, gapMs: 180_000, keep: 50 },
  { maxChars: 100_000, gapMs: 480_000, keep: 20 },
  { maxChars: Infinity, gapMs: 1_200_000, keep: 8 },
];

/** A shortening by at least this many code units may count as a large deletion … */
export const LARGE_DELETION_MIN_UNITS = 80;
/** … when it is also at least this share of the old length. */
export const LARGE_DELETION_MIN_SHARE = 1 / 3;

/** The size class of a state with `chars` characters. */
export function sizeClassOf(chars: number): SizeClass {
  return AUTO_SIZE_CLASSES.find((c) => chars <= c.maxChars) ?? AUTO_SIZE_CLASSES[AUTO_SIZE_CLASSES.length - 1];
}

/** True when going from `oldLength` to `newLength` code units deletes enough to version at once. */
export function isLargeDeletion(oldLength: number, newLength: number): boolean {
  const cut = oldLength - newLength;
  return cut >= LARGE_DELETION_MIN_UNITS && cut >= oldLength * LARGE_DELETION_MIN_SHARE;
}

/** Newest first; ties keep the index order. */
export function sortNewestFirst(versions: NoteVersion[]): NoteVersion[] {
  return versions.sort((a, b) => b.createdAt - a.createdAt);
}

function isBlank(n: Pick<Note, "title" | "content">): boolean {
  return n.title.trim() === "" && n.content.trim() === "";
}

function sameText(a: Pick<Note, "title" | "content">, b: Pick<Note, "title" | "content">): boolean {
  return a.title === b.title && a.content === b.content;
}

/** The note's versions, newest first. */
export async function versionsOf(tx: ReadTx, noteId: string): Promise<NoteVersion[]> {
  return sortNewestFirst(await tx.objectStore("versions").index("byNote").getAll(noteId));
}

/** Writes a version holding the note's current title, content and count. */
export async function insertVersion(
  tx: WriteTx,
  note: Note,
  kind: VersionKind,
  createdAt: number,
): Promise<NoteVersion> {
  const v: NoteVersion = {
    id: newId(),
    noteId: note.id,
    title: note.title,
    content: note.content,
    chars: note.chars,
    kind,
    createdAt,
  };
  await tx.objectStore("versions").put(v);
  return v;
}

/** Deletes the versions of `kind` beyond the newest `keep` of that kind. */
export async function trimKind(tx: WriteTx, noteId: string, kind: VersionKind, keep: number): Promise<void> {
  const store = tx.objectStore("versions");
  const doomed = (await versionsOf(tx, noteId)).filter((v) => v.kind === kind).slice(keep);
  await forAll(doomed, (v) => store.delete(v.id));
}

/** Deletes every version of a note. */
export async function dropVersions(tx: WriteTx, noteId: string): Promise<void> {
  const store = tx.objectStore("versions");
  const keys = await store.index("byNote").getAllKeys(noteId);
  await forAll(keys, (k) => store.delete(k));
}

/** Takes an automatic version of `old` when one is due before `newContent` overwrites it. */
export async function snapshotBeforeOverwrite(tx: WriteTx, old: Note, newContent: string, now: number): Promise<void> {
  if (isBlank(old)) return;
  const newest = (await versionsOf(tx, old.id))[0];
  if (newest && sameText(newest, old)) return;
  const size = sizeClassOf(old.chars);
  const due = !newest || now - newest.createdAt >= size.gapMs || isLargeDeletion(old.content.length, newContent.length);
  if (!due) return;
  await insertVersion(tx, old, VERSION_AUTO, old.updatedAt);
  await trimKind(tx, old.id, VERSION_AUTO, size.keep);
}

/** Keeps the local state of `old` before a text merged by the server replaces it. */
export async function snapshotBeforeSync(tx: WriteTx, old: Note): Promise<void> {
  if (isBlank(old)) return;
  const newest = (await versionsOf(tx, old.id))[0];
  if (newest && sameText(newest, old)) return;
  await insertVersion(tx, old, VERSION_BEFORE_SYNC, old.updatedAt);
  await trimKind(tx, old.id, VERSION_BEFORE_SYNC, SYNC_VERSIONS_KEPT);
}

/** True when the newest version already archives this exact text by hand. */
export function alreadyArchived(versions: readonly NoteVersion[], note: Note): boolean {
  const newest = versions[0];
  return !!newest && newest.kind === VERSION_MANUAL && sameText(newest, note);
}

/** True when restoring `version` over `note` changes its text. */
export function restoreChangesText(version: NoteVersion, note: Note): boolean {
  return !sameText(version, note);
}
