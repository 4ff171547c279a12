// A push whose answer never came (the connection dropped, the server stopped, the page closed)
// may or may not have been stored. Until its answer is known, the device's later text of that
// record descends from what it sent, not from the base the entry still names: pushing the later
// text on that base makes the server merge the sent lines in a second time. So every change is
// kept, exactly as sent, until its answer is applied; while it is kept and the record was edited
// again, the same change (same op_id) goes out first, and its answer moves the entry on as any
// answer for an older state does.
import { isRecord, readNoteBody, type NoteBody } from "./wire";

/** A change as it goes out in a push. */
export interface Unanswered {
  /** The `gen` of the state sent, and the revision it claims as its base. */
  readonly gen: number;
  readonly rev: number;
  readonly opId: string;
  /** The change's wire text, and the images it names. */
  readonly text: string;
  readonly hashes: readonly string[];
  /** The note body sent, for a note that is no deletion. */
  readonly note: NoteBody | null;
}

/** The kv key of a record's unanswered change; inside the sync range, so a ledger reset drops it. */
export function unansweredKey(type: string, id: string): string {
  return `sync.sent.${type}.${id}`;
}

/** An unanswered change as stored, or null when the value is none. */
export function readUnanswered(v: unknown): Unanswered | null {
  if (
    !isRecord(v) ||
    typeof v.gen !== "number" ||
    typeof v.rev !== "number" ||
    typeof v.opId !== "string" ||
    typeof v.text !== "string" ||
    !Array.isArray(v.hashes) ||
    !v.hashes.every((h) => typeof h === "string")
  )
    return null;
  const note = isRecord(v.note) ? readNoteBody(v.note) : null;
  return { gen: v.gen, rev: v.rev, opId: v.opId, text: v.text, hashes: v.hashes as string[], note };
}
