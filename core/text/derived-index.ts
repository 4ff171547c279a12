// Everything about the notebook's organisation that is not stored: the folder tree with counts
// and paths, tag counts, the diary map and the open to-do count, derived from the notes and
// folders maps of the application state. One memo entry; tag and task counts are kept up to date
// from the note records that changed identity, so a change to one note costs one pass of lookups.

import type { Folder, Note } from "../store/records";
import { compareChinese } from "./collation";
import { tasksOf } from "./tasks";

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
  readonly tagCounts: Map<string, number>;
  openTodos: number;
  tagsChanged: boolean;
}

interface Memo {
  readonly notes: NotesMap;
  readonly folders: FoldersMap;
  readonly folderPart: FolderPart;
  readonly counts: Counts;
  readonly index: DerivedIndex;
}

let memo: Memo | null = null;
/** Collation rank of every tag seen, so ordering tags compares integers. */
let tagRank = new Map<string, number>();

/**
 * The derived index of a notes map and a folders map. While both maps keep their identity the
 * same object comes back; the latest pair is the one memo entry.
 */
export function deriveIndex(notes: NotesMap, folders: FoldersMap): DerivedIndex {
  if (memo !== null && memo.notes === notes && memo.folders === folders) return memo.index;
  // The counts are updated in place; clearing the memo first means a failure half-way through
  // leads to a full recomputation next time instead of counts that are off for good.
  const prior = memo;
  memo = null;
  const folderPart = prior !== null && prior.folders === folders ? prior.folderPart : buildFolderPart(folders);
  const counts: Counts =
    prior !== null ? prior.counts : { counted: new Map(), tagCounts: new Map(), openTodos: 0, tagsChanged: true };
  const counted = counts.counted;

  const live: Note[] = [];
  const trashed: Note[] = [];
  const plain: Note[] = [];
  const diary = new Map<string, Note[]>();
  const rawFolderCount = new Map<string, number>();
  let kept = 0;
  for (const [id, note] of notes) {
    const before = counted.get(id);
    if (before !== undefined) kept++;
    if (before !== note) {
      if (before !== undefined) addCounts(counts, before, -1);
      addCounts(counts, note, 1);
      counted.set(id, note);
    }
    if (note.deletedAt != null) {
      trashed.push(note);
      continue;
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
  }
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
  memo = { notes, folders, folderPart, counts, index };
  return index;
}

/** What one live note adds to the counts: its distinct tags and its number of open tasks. */
interface Share {
  readonly tags: readonly string[];
  readonly open: number;
}

const shareByNote = new WeakMap<Note, Share>();

function shareOf(note: Note): Share {
  let share = shareByNote.get(note);
  if (share === undefined) {
    // A repeated tag (never written by this device) still counts the note once.
    const tags = Array.isArray(note.tags) ? [...new Set(note.tags)] : [];
    let open = 0;
    for (const task of tasksOf(note)) if (!task.done) open++;
    share = { tags, open };
    shareByNote.set(note, share);
  }
  return share;
}

/** Adds (sign 1) or removes (sign −1) one note's share of the tag and open-task counts. */
function addCounts(counts: Counts, note: Note, sign: 1 | -1): void {
  if (note.deletedAt != null) return;
  const share = shareOf(note);
  for (const tag of share.tags) {
    const n = (counts.tagCounts.get(tag) ?? 0) + sign;
    if (n > 0) counts.tagCounts.set(tag, n);
    else counts.tagCounts.delete(tag);
  }
  if (share.tags.length > 0) counts.tagsChanged = true;
  counts.openTodos += sign * share.open;
}

function sortedTags(tagCounts: ReadonlyMap<string, number>): TagCount[] {
  let rankMissing = false;
  for (const tag of tagCounts.keys()) if (!tagRank.has(tag)) rankMissing = true;
  if (rankMissing) {
    const names = [...tagCounts.keys()].sort(compareChinese);
    tagRank = new Map(names.map((name, i) => [name, i]));
  }
  const list: TagCount[] = [];
  for (const [tag, count] of tagCounts) list.push({ tag, count });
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
