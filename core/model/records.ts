// The records the notebook database holds. Plain values: a record is never changed after it has
// been written or handed out; every change builds a new object. Caches elsewhere are keyed by the
// identity of these objects and rely on it.

/** An image attached to a note; its bytes live in `blobs` under `hash`. */
export interface NoteImage {
  readonly id: string;
  /** `sha256Hex` of the stored bytes; the key of the image's `BlobRecord`. */
  readonly hash: string;
  readonly w: number;
  readonly h: number;
  /** Display order, ascending. */
  readonly sort: number;
  readonly createdAt: number;
}

/** One note or diary entry, a record of `notes`. */
export interface Note {
  readonly id: string;
  /** Containing folder, or null; always null when `diaryDate` is set. */
  readonly folderId: string | null;
  /** Title typed by the user; empty means the display title comes from the content. */
  readonly title: string;
  /** Markdown body. */
  readonly content: string;
  readonly pinned: boolean;
  readonly createdAt: number;
  /** Time of the last change to any field; a local change never makes it smaller. */
  readonly updatedAt: number;
  /** When the note went to the trash; null while live. */
  readonly deletedAt: number | null;
  /** Local day key YYYY-MM-DD of a diary entry; null for an ordinary note. */
  readonly diaryDate: string | null;
  /** Diary mood: 0 none, 1 worst to 5 best. */
  readonly mood: number;
  /** Reminder time; never set here, kept when received from the server. */
  readonly remindAt: number | null;
  readonly images: readonly NoteImage[];
  /** Derived from `content`: lowercase tags in order of first appearance. */
  readonly tags: readonly string[];
  /** Derived from `content`: its character count. */
  readonly chars: number;
}

/** One folder, a record of `folders`. */
export interface Folder {
  readonly id: string;
  /** Parent folder, or null for top level; never the folder's own id. */
  readonly parentId: string | null;
  /** Trimmed, 1 to `FOLDER_NAME_MAX` code units when written by this device. */
  readonly name: string;
  readonly createdAt: number;
  readonly updatedAt: number;
  readonly deletedAt: number | null;
}

/** Kinds of records that sync keeps a ledger entry for. */
export type LedgerType = "folder" | "note" | "profile";

/** Queue state of a ledger entry: 0 settled, 1 pending, 2 pending and failed. */
export type LedgerQueue = 0 | 1 | 2;

/** Push order of a ledger entry: 0 folders, 1 notes, 2 the profile. */
export type LedgerOrder = 0 | 1 | 2;

/** Per-record sync bookkeeping, a record of `ledger` keyed by [`type`, `id`]. */
export interface LedgerEntry {
  readonly type: LedgerType;
  /** Id of the note or folder; "profile" for the profile's entry. */
  readonly id: string;
  /** Server revision last known for this record; 0 if none. */
  readonly rev: number;
  /** Local generation, raised by one at every local change. */
  readonly gen: number;
  /** Highest generation the server has taken. */
  readonly syncedGen: number;
  /** The latest local change is a permanent deletion. */
  readonly deleted: boolean;
  /** Rejection code of the last push of this record. */
  readonly err: string | null;
  /** The generation `err` belongs to. */
  readonly errGen: number;
  /** Derived queue state; recomputed at every write. */
  readonly q: LedgerQueue;
  /** Derived push order; recomputed at every write. */
  readonly o: LedgerOrder;
}

/**
 * Why a version was kept: 0 automatic snapshot before an edit, 1 saved by the user,
 * 2 snapshot before a restore, 4 snapshot before a server merge replaced local text.
 * 3 is never written.
 */
export type VersionKind = 0 | 1 | 2 | 4;

/** A saved earlier state of a note, a record of `versions`. */
export interface NoteVersion {
  readonly id: string;
  readonly noteId: string;
  readonly title: string;
  readonly content: string;
  /** Character count of the saved state. */
  readonly chars: number;
  readonly kind: VersionKind;
  /** Kinds 0 and 4: `updatedAt` of the state saved; kinds 1 and 2: time of saving. */
  readonly createdAt: number;
}

/** Media type stored for a blob whose source named none. */
export const UNKNOWN_BLOB_MIME = "application/octet-stream";

/** The bytes of one image, a record of `blobs` keyed by their SHA-256. */
export interface BlobRecord {
  /** 64 lowercase hex digits, the SHA-256 of `data`. */
  readonly hash: string;
  /** Media type; `UNKNOWN_BLOB_MIME` when the server gave none. */
  readonly mime: string;
  readonly data: Uint8Array;
  /** Byte length of `data`. */
  readonly size: number;
}

/** A template the user wrote. */
export interface UserTemplate {
  readonly id: string;
  /** At most `TEMPLATE_NAME_MAX` characters. */
  readonly name: string;
  /** Markdown with placeholders. */
  readonly content: string;
  /** A template for diary entries. */
  readonly diary: boolean;
}

/** The notebook-wide profile, kv "profile"; synchronised as a whole. */
export interface Profile {
  readonly phrases: readonly string[];
  readonly templates: readonly UserTemplate[];
  /** Characters per day; 0 means no goal. */
  readonly dailyGoal: number;
}

/** Characters added per local day key YYYY-MM-DD, kv "writing"; at most `WRITING_LOG_DAYS` days. */
export type WritingLog = Readonly<Record<string, number>>;
