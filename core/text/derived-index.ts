// Everything about the notebook's organisation that is not stored: the folder tree with counts
// and paths, tag counts, the diary map and the open to-do count, derived from the notes and
// folders maps of the application state. One memo entry; tag and task counts are kept up to date
// from the note records that changed identity, so a change to one note costs one pass of lookups.

import type { Folder, Note } from "../model/records";
import { compareChinese } from "./collation";
import { countOpenTasks } from "./tasks";

/** A live folder in the tree, with its depth (0 at the top) and its ordered children. */
export interface FolderNode {
  readonly folder: Folder;
  readonly depth: number;
  readonly children: readonly FolderNode[];
}

/** A tag and the number of live notes that carry it. */
export interface TagCount {
  readonly tag: string;
  readonly count: number;
}

/** What every view reads about the notebook's organisation. */
export interface DerivedIndex {
  /** Notes not in the trash, diary entries included, in the order of the notes map. */
  readonly live: readonly Note[];
  readonly trashed: readonly Note[];
  readonly trashedFolders: readonly Folder[];
  /** Live notes that are not diary entries. */
  readonly plain: readonly Note[];
  readonly tree: readonly FolderNode[];
  /** Plain notes directly in each live folder (folders without notes are absent). */
  readonly folderCount: ReadonlyMap<string, number>;
  /** Plain notes in each folder of the tree and all folders below it. */
  readonly folderTotal: ReadonlyMap<string, number>;
  /** "Top / Middle / Folder" for each folder of the tree. */
  readonly folderPath: ReadonlyMap<string, string>;
  /** By count descending, then by name in Chinese collation. */
  readonly tags: readonly TagCount[];
  /** Live diary entries per day key, by creation time. */
  readonly diary: ReadonlyMap<string, readonly Note[]>;
  readonly openTodos: number;
}

const PATH_SEPARATOR = " / ";

type NotesMap = ReadonlyMap<string, Note>;
type FoldersMap = ReadonlyMap<string, Folder>;

interface FolderPart {
  readonly liveIds: ReadonlySet<string>;
  readonly tree: readonly FolderNode[];
  /** Tree nodes in depth-first pre-order: parents before children. */
  readonly order: readonly FolderNode[];
  readonly folderPath: ReadonlyMap<string, string>;
  readonly trashedFolders: readonly Folder[];
}

/**
 * Tag and task counts over the live notes, updated note by note. `counted` is the record each
 * count was taken from, kept here rather than read back from the previous notes map, so that a
 * caller that changed that map in place cannot leave a count behind.
 */
interface Counts {
  readonly counted: Map<string, Note>;
  readonly tagCounts: Map<string, TagTally>;
  openTodos: number;
  tagsChanged: boolean;
}

/** One tag's count, and the last note change that touched it, so a repeated tag counts once. */
interface TagTally {
  count: number;
  stamp: number;
}

interface Memo {
  readonly notes: NotesMap;
  readonly folders: FoldersMap;
  readonly folderPart: FolderPart;
  readonly index: DerivedIndex;
}

let memo: Memo | null = null;
/**
 * The counts of the records last counted: by the last derivation, and by `warmDerived` since,
 * so that notes counted while they were read cost one lookup each when their map arrives.
 */
let counts: Counts = freshCounts();

function freshCounts(): Counts {
  return { counted: new Map(), tagCounts: new Map(), openTodos: 0, tagsChanged: true };
}

/** Collation rank of every tag seen, so ordering tags compares integers. */
let tagRank = new Map<string, number>();

/**
 * The derived index of a notes map and a folders map. While both maps keep their identity the
 * same object comes back; the latest pair is the one memo entry.
 */
export function deriveIndex(notes: NotesMap, folders: FoldersMap): DerivedIndex {
  if (memo !== null && memo.notes === notes && memo.folders === folders) return memo.index;
  // The counts are updated in place; starting them afresh after a failure half-way through leads
  // to a full recomputation next time instead of counts that are off for good.
  const prior = memo;
  memo = null;
  try {
    return derive(notes, folders, prior);
  } catch (err) {
    counts = freshCounts();
    throw err;
  }
}

function derive(notes: NotesMap, folders: FoldersMap, prior: Memo | null): DerivedIndex {
  const folderPart = prior !== null && prior.folders === folders ? prior.folderPart : buildFolderPart(folders);
  const counted = counts.counted;

  const live: Note[] = [];
  const trashed: Note[] = [];
  const plain: Note[] = [];
  const diary = new Map<string, Note[]>();
  const rawFolderCount = new Map<string, number>();
  let kept = 0;
  // forEach rather than destructured entries: this runs over every note, often before the
  // code is optimised, and the callback gets the key and the record without an entry array.
  notes.forEach((note, id) => {
    if (recount(counted, id, note)) kept++;
    if (note.deletedAt != null) {
      trashed.push(note);
      return;
    }
    live.push(note);
    if (note.diaryDate) {
      const day = diary.get(note.diaryDate);
      if (day) day.push(note);
      else diary.set(note.diaryDate, [note]);
    } else {
      plain.push(note);
      if (note.folderId != null) rawFolderCount.set(note.folderId, (rawFolderCount.get(note.folderId) ?? 0) + 1);
    }
  });
  // Notes that left the map since the last call take their counts with them.
  if (kept < counted.size) {
    for (const [id, before] of counted) {
      if (notes.has(id)) continue;
      addCounts(counts, before, -1);
      counted.delete(id);
    }
  }
  for (const day of diary.values()) if (day.length > 1) day.sort((a, b) => a.createdAt - b.createdAt);

  const folderCount = new Map<string, number>();
  for (const [id, n] of rawFolderCount) if (folderPart.liveIds.has(id)) folderCount.set(id, n);

  const index: DerivedIndex = {
    live,
    trashed,
    trashedFolders: folderPart.trashedFolders,
    plain,
    tree: folderPart.tree,
    folderCount,
    folderTotal: folderTotals(folderPart.order, folderCount),
    folderPath: folderPart.folderPath,
    tags: counts.tagsChanged || prior === null ? sortedTags(counts.tagCounts) : prior.index.tags,
    diary,
    openTodos: counts.openTodos,
  };
  counts.tagsChanged = false;
  memo = { notes, folders, folderPart, index };
  return index;
}

/** Counts `note` under `id` in place of the record counted before; true when one was. */
function recount(counted: Map<string, Note>, id: string, note: Note): boolean {
  const before = counted.get(id);
  if (before !== note) {
    if (before !== undefined) addCounts(counts, before, -1);
    addCounts(counts, note, 1);
    counted.set(id, note);
  }
  return before !== undefined;
}

const openTasksByNote = new WeakMap<Note, number>();

/** The open tasks of a note record, counted once per record (records never change). */
function openTasksOf(note: Note): number {
  let open = openTasksByNote.get(note);
  if (open === undefined) {
    open = countOpenTasks(note.content);
    openTasksByNote.set(note, open);
  }
  return open;
}

/**
 * Does the per-record part of a later derivation ahead of time: notes read a slice at a time can
 * be counted while the rest is still on its way, instead of all at once when the map is built.
 */
export function warmDerived(notes: readonly Note[]): void {
  try {
    for (const note of notes) recount(counts.counted, note.id, note);
  } catch (err) {
    counts = freshCounts();
    throw err;
  }
}

/** Numbers each change of one note's share, so that a tag repeated within a note counts once. */
let changeStamp = 0;

/** Adds (sign 1) or removes (sign −1) one note's share of the tag and open-task counts. */
function addCounts(counts: Counts, note: Note, sign: 1 | -1): void {
  if (note.deletedAt != null) return;
  const tags = note.tags;
  if (Array.isArray(tags) && tags.length > 0) {
    const stamp = ++changeStamp;
    const tagCounts = counts.tagCounts;
    for (let i = 0; i < tags.length; i++) {
      const tag = tags[i];
      const tally = tagCounts.get(tag);
      if (tally === undefined) {
        if (sign > 0) tagCounts.set(tag, { count: 1, stamp });
      } else if (tally.stamp !== stamp) {
        tally.stamp = stamp;
        tally.count += sign;
        if (tally.count <= 0) tagCounts.delete(tag);
      }
    }
    counts.tagsChanged = true;
  }
  const open = openTasksOf(note);
  if (open !== 0) counts.openTodos += sign * open;
}

function sortedTags(tagCounts: ReadonlyMap<string, TagTally>): TagCount[] {
  let rankMissing = false;
  for (const tag of tagCounts.keys()) if (!tagRank.has(tag)) rankMissing = true;
  if (rankMissing) {
    const names = [...tagCounts.keys()].sort(compareChinese);
    tagRank = new Map(names.map((name, i) => [name, i]));
  }
  const list: TagCount[] = [];
  for (const [tag, tally] of tagCounts) list.push({ tag, count: tally.count });
  return list.sort((a, b) => b.count - a.count || tagRank.get(a.tag)! - tagRank.get(b.tag)!);
}

function buildFolderPart(folders: FoldersMap): FolderPart {
  const liveIds = new Set<string>();
  const trashedFolders: Folder[] = [];
  for (const folder of folders.values()) {
    if (folder.deletedAt == null) liveIds.add(folder.id);
    else trashedFolders.push(folder);
  }
  const groups = new Map<string | null, Folder[]>();
  for (const folder of folders.values()) {
    const id = folder.id;
    if (folder.deletedAt != null) continue;
    const p = folder.parentId;
    // A missing, trashed or self parent makes the folder top level.
    const parent = p != null && p !== id && liveIds.has(p) ? p : null;
    const group = groups.get(parent);
    if (group) group.push(folder);
    else groups.set(parent, [folder]);
  }
  for (const group of groups.values()) {
    group.sort((a, b) => compareChinese(a.name, b.name) || a.createdAt - b.createdAt);
  }

  // Built with an explicit stack: a long parent chain from bad data must not overflow the call stack.
  const order: FolderNode[] = [];
  const folderPath = new Map<string, string>();
  const placed = new Set<string>();
  const tree: FolderNode[] = [];
  const stack: Array<{ folder: Folder; depth: number; siblings: FolderNode[]; parentPath: string | null }> = [];
  const pushGroup = (parentId: string | null, depth: number, siblings: FolderNode[], parentPath: string | null) => {
    const group = groups.get(parentId) ?? [];
    for (let i = group.length - 1; i >= 0; i--) stack.push({ folder: group[i], depth, siblings, parentPath });
  };
  pushGroup(null, 0, tree, null);
  while (stack.length > 0) {
    const { folder, depth, siblings, parentPath } = stack.pop()!;
    if (placed.has(folder.id)) continue;
    placed.add(folder.id);
    const children: FolderNode[] = [];
    const node: FolderNode = { folder, depth, children };
    siblings.push(node);
    order.push(node);
    const path = parentPath === null ? folder.name : parentPath + PATH_SEPARATOR + folder.name;
    folderPath.set(folder.id, path);
    pushGroup(folder.id, depth + 1, children, path);
  }
  return { liveIds, tree, order, folderPath, trashedFolders };
}

function folderTotals(order: readonly FolderNode[], folderCount: ReadonlyMap<string, number>): Map<string, number> {
  const totals = new Map<string, number>();
  for (let i = order.length - 1; i >= 0; i--) {
    const node = order[i];
    let total = folderCount.get(node.folder.id) ?? 0;
    for (const child of node.children) total += totals.get(child.folder.id) ?? 0;
    totals.set(node.folder.id, total);
  }
  return totals;
}

/** The ids of a folder and of every folder below it in the tree; empty when it is not in the tree. */
export function folderSubtree(tree: readonly FolderNode[], id: string): Set<string> {
  const ids = new Set<string>();
  const stack = [...tree];
  while (stack.length > 0) {
    const node = stack.pop()!;
    if (node.folder.id === id) {
      const below = [node];
      while (below.length > 0) {
        const n = below.pop()!;
        ids.add(n.folder.id);
        below.push(...n.children);
      }
      return ids;
    }
    stack.push(...node.children);
  }
  return ids;
}
