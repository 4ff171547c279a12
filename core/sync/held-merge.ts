// A merged answer to a note's push that cannot be stored yet: an editor holds unsaved text of the
// note, or a newer local edit was saved while the push was out. Storing it would overwrite text;
// leaving it would make the next push claim the old base, and the server would merge the pushed
// text in a second time (a line of this device's, inserted where another device inserted one,
// comes back twice). So the merged version is held with its revision and the body that was
// pushed, and before the note goes out again the newer local text is merged with it here, on the
// pushed body as the base, the local side winning: the push then claims the merged revision.
import { mergeText } from "../text/index";
import { isRecord, readNoteBody, type ImageRefBody, type NoteBody } from "./wire";

export interface HeldMerge {
  /** The revision the server stored the merged version under. */
  readonly rev: number;
  /** The body the answered push sent: what the merged version and the local text descend from. */
  readonly pushed: NoteBody;
  readonly merged: NoteBody;
}

/** Where the held merges' kv keys begin; inside the sync range, so a ledger reset drops them. */
export const HELD_PREFIX = "sync.held.";

/** The kv key of a note's held merge. */
export function heldKey(noteId: string): string {
  return `${HELD_PREFIX}${noteId}`;
}

/** A held merge as stored, or null when the value is none. */
export function readHeld(v: unknown): HeldMerge | null {
  if (
    !isRecord(v) ||
    typeof v.rev !== "number" ||
    !Number.isFinite(v.rev) ||
    !isRecord(v.pushed) ||
    !isRecord(v.merged)
  )
    return null;
  return { rev: v.rev, pushed: readNoteBody(v.pushed), merged: readNoteBody(v.merged) };
}

const same = (a: unknown, b: unknown): boolean => JSON.stringify(a) === JSON.stringify(b);

/** The side that changed a value wins; where both did, the local one. */
function pick<T>(base: T | undefined, local: T, merged: T): T {
  return base !== undefined && same(base, local) ? merged : local;
}

/** Images by id: each side's additions and removals, the local side winning on the same image. */
function mergeImages(
  base: readonly ImageRefBody[],
  local: readonly ImageRefBody[],
  merged: readonly ImageRefBody[],
): ImageRefBody[] {
  const byId = (list: readonly ImageRefBody[]) => new Map(list.map((i) => [i.id, i] as const));
  const b = byId(base);
  const l = byId(local);
  const out: ImageRefBody[] = [];
  const seen = new Set<string>();
  for (const m of merged) {
    if (seen.has(m.id)) continue;
    seen.add(m.id);
    const li = l.get(m.id);
    const bi = b.get(m.id);
    if (li !== undefined) out.push(pick(bi, li, m));
    // Removed locally but changed in the merged version since: kept.
    else if (bi === undefined || !same(bi, m)) out.push(m);
  }
  for (const li of local) {
    if (seen.has(li.id)) continue;
    seen.add(li.id);
    const bi = b.get(li.id);
    if (bi === undefined || !same(bi, li)) out.push(li);
  }
  return out;
}

/**
 * The local note's body folded into the held merged version. `conflicted` says that some of the
 * merged version's text did not make it (the same place changed on both sides, or texts too long
 * to merge): it must then be kept elsewhere.
 */
export function mergeHeld(held: HeldMerge, local: NoteBody): { body: NoteBody; conflicted: boolean } {
  const { pushed: base, merged } = held;
  let conflicted = false;
  const text = (b: string, l: string, m: string): string => {
    const r = mergeText(b, l, m, true);
    if (r === null || r.conflicted) conflicted = true;
    return r === null ? l : r.text;
  };
  const title = text(base.title, local.title, merged.title);
  const content = text(base.content, local.content, merged.content);
  const diaryDate = pick(base.diary_date, local.diary_date, merged.diary_date);
  const body: NoteBody = {
    folder_id: diaryDate !== null ? null : pick(base.folder_id, local.folder_id, merged.folder_id),
    title,
    content,
    pinned: pick(base.pinned, local.pinned, merged.pinned),
    diary_date: diaryDate,
    mood: pick(base.mood, local.mood, merged.mood),
    created_at: Math.min(local.created_at, merged.created_at),
    updated_at: Math.max(local.updated_at, merged.updated_at),
    deleted_at: pick(base.deleted_at, local.deleted_at, merged.deleted_at),
    remind_at: pick(base.remind_at, local.remind_at, merged.remind_at),
    images: mergeImages(base.images, local.images, merged.images),
  };
  return { body, conflicted };
}
