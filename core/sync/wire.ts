// The JSON shapes of the sync protocol and `parseChange`, which turns whatever the server sent as an
// incoming change into a typed `RemoteChange` or nothing, and the rules that keep what is sent
// readable by any JSON parser. Nothing here throws on bad input.
import { clampMood } from "../store/note-changes";
import type { Folder, LedgerType, Note, NoteImage } from "../model/records";
import { countChars, extractTags, wellFormed } from "../text/index";

export type ObjectType = "note" | "folder" | "profile";

export interface ImageRefBody {
  readonly id: string;
  readonly hash: string;
  readonly w: number;
  readonly h: number;
  readonly sort: number;
  readonly created_at: number;
}

export interface NoteBody {
  readonly folder_id: string | null;
  readonly title: string;
  readonly content: string;
  readonly pinned: boolean;
  readonly diary_date: string | null;
  readonly mood: number;
  readonly created_at: number;
  readonly updated_at: number;
  readonly deleted_at: number | null;
  readonly remind_at: number | null;
  readonly images: readonly ImageRefBody[];
}

export interface FolderBody {
  readonly parent_id: string | null;
  readonly name: string;
  readonly created_at: number;
  readonly updated_at: number;
  readonly deleted_at: number | null;
}

export interface TemplateBody {
  readonly id: string;
  readonly name: string;
  readonly content: string;
  readonly diary: boolean;
}

export interface ProfileBody {
  readonly phrases: readonly string[];
  readonly templates: readonly TemplateBody[];
  readonly daily_goal: number;
}

interface ChangeHead {
  readonly id: string;
  readonly rev: number;
  readonly seq: number;
}

/** An incoming change as the client understands it. */
export type RemoteChange =
  | (ChangeHead & { readonly type: ObjectType; readonly deleted: true })
  | (ChangeHead & { readonly type: "note"; readonly deleted: false; readonly note: NoteBody })
  | (ChangeHead & { readonly type: "folder"; readonly deleted: false; readonly folder: FolderBody })
  | (ChangeHead & { readonly type: "profile"; readonly deleted: false; readonly profile: ProfileBody });

export function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

const str = (v: unknown): string => (typeof v === "string" ? v : "");
const strOrNull = (v: unknown): string | null => (typeof v === "string" ? v : null);
const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const numOrNull = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

function readImage(v: Record<string, unknown>): ImageRefBody {
  return {
    id: str(v.id),
    hash: str(v.hash),
    w: num(v.w),
    h: num(v.h),
    sort: num(v.sort),
    created_at: num(v.created_at),
  };
}

export function readNoteBody(b: Record<string, unknown>): NoteBody {
  const images = Array.isArray(b.images) ? b.images.filter(isRecord).map(readImage) : [];
  return {
    folder_id: strOrNull(b.folder_id),
    title: str(b.title),
    content: str(b.content),
    pinned: b.pinned === true,
    diary_date: strOrNull(b.diary_date),
    mood: num(b.mood),
    created_at: num(b.created_at),
    updated_at: num(b.updated_at),
    deleted_at: numOrNull(b.deleted_at),
    remind_at: numOrNull(b.remind_at),
    images,
  };
}

export function readFolderBody(b: Record<string, unknown>): FolderBody {
  return {
    parent_id: strOrNull(b.parent_id),
    name: str(b.name),
    created_at: num(b.created_at),
    updated_at: num(b.updated_at),
    deleted_at: numOrNull(b.deleted_at),
  };
}

export function readProfileBody(b: Record<string, unknown>): ProfileBody {
  const phrases = Array.isArray(b.phrases) ? b.phrases.filter((p): p is string => typeof p === "string") : [];
  const templates = Array.isArray(b.templates)
    ? b.templates
        .filter(isRecord)
        .map((t) => ({ id: str(t.id), name: str(t.name), content: str(t.content), diary: t.diary === true }))
    : [];
  return { phrases, templates, daily_goal: num(b.daily_goal) };
}

/** Console sink for changes that could not be read; tests replace it. */
export let parseWarn: (message: string) => void = (m) => console.warn(m);
export function setParseWarn(f: (message: string) => void): void {
  parseWarn = f;
}

/** An incoming change, or null when it is not one this client can use. Never throws. */
export function parseChange(raw: unknown): RemoteChange | null {
  let type: unknown;
  let id: unknown;
  try {
    if (!isRecord(raw)) return null;
    type = raw.type;
    id = raw.id;
    if (typeof id !== "string" || id === "") return null;
    if (type !== "note" && type !== "folder" && type !== "profile") return null;
    const head = { id, rev: num(raw.rev), seq: num(raw.seq) };
    if (raw.deleted === true) return { type, ...head, deleted: true };
    const body = raw.body;
    if (!isRecord(body)) return null;
    switch (type) {
      case "note":
        return { type, ...head, deleted: false, note: readNoteBody(body) };
      case "folder":
        return { type, ...head, deleted: false, folder: readFolderBody(body) };
      case "profile":
        return { type, ...head, deleted: false, profile: readProfileBody(body) };
    }
  } catch {
    // A hostile object (a throwing getter, a proxy) must not stop the page.
    parseWarn(`忽略解不出的 ${String(type)}/${String(id)}`);
    return null;
  }
}

/** The latest time a JavaScript date can hold; every time sent lies in 0..this. */
export const WIRE_TIME_MAX = 8_640_000_000_000_000;

/** Text as sent: lone surrogates, which the server cannot parse, become U+FFFD. */
export const wireText = wellFormed;
export const wireTextOrNull = (s: string | null): string | null => (s === null ? null : wellFormed(s));

/** A time as sent: a whole number in 0..`WIRE_TIME_MAX`; `fallback` when it is no finite number. */
export function wireTime(v: number, fallback: number): number {
  const t = Number.isFinite(v) ? v : fallback;
  return Math.min(WIRE_TIME_MAX, Math.max(0, Math.trunc(Number.isFinite(t) ? t : 0)));
}

/** An optional time as sent; one that is no finite number is `fallback`. */
export function wireTimeOrNull(v: number | null, fallback: number | null): number | null {
  if (v === null) return null;
  if (Number.isFinite(v)) return wireTime(v, 0);
  return fallback === null ? null : wireTime(fallback, 0);
}

/** A count (size, order) as sent: a whole number in 0..2^53−1, 0 when it is no finite number. */
export function wireCount(v: number): number {
  return Number.isFinite(v) ? Math.min(Number.MAX_SAFE_INTEGER, Math.max(0, Math.trunc(v))) : 0;
}

/** Common part of every push result; `op_id` matches it with the change it answers. */
interface ResultHead {
  readonly opId: string | null;
  /** The object's revision and log position as the server now holds it; null when unreadable. */
  readonly rev: number | null;
  readonly seq: number | null;
}

/** One result of a push, read once. */
export type PushResult =
  | (ResultHead & { readonly status: "ok" })
  /** `change` is the combined object when it reads as one; `profile` its body read as a profile. */
  | (ResultHead & {
      readonly status: "merged";
      readonly change: RemoteChange | null;
      readonly profile: ProfileBody | null;
    })
  /** `reason` is "rejected" when the server gave none. */
  | (ResultHead & { readonly status: "rejected"; readonly reason: string })
  /** A status this client does not know: the change stays pending and is sent again. */
  | (ResultHead & { readonly status: "unknown" });

/** A push result, or null when it is not an object. Never throws. */
export function parsePushResult(raw: unknown): PushResult | null {
  if (!isRecord(raw)) return null;
  const head = {
    opId: typeof raw.op_id === "string" ? raw.op_id : null,
    rev: numOrNull(raw.rev),
    seq: numOrNull(raw.seq),
  };
  switch (raw.status) {
    case "ok":
      return { ...head, status: "ok" };
    case "merged":
      return {
        ...head,
        status: "merged",
        change: parseChange(raw),
        profile: isRecord(raw.body) ? readProfileBody(raw.body) : null,
      };
    case "rejected":
      return {
        ...head,
        status: "rejected",
        reason: typeof raw.reason === "string" && raw.reason !== "" ? raw.reason : "rejected",
      };
    default:
      return { ...head, status: "unknown" };
  }
}

/** The end of an exhaustive switch over these unions: the compiler proves no case is left. */
export function unreachable(v: never): never {
  throw new Error(`unexpected ${JSON.stringify(v)}`);
}

/** A notice of the live channel. */
export type LiveMessage =
  /** The account's log moved on. */
  | { readonly t: "seq" }
  /** Sent on open: the newest position of the log. */
  | { readonly t: "hello"; readonly headSeq: number }
  /** This device's token was withdrawn. */
  | { readonly t: "revoked" };

/** A live-channel frame, or null for "pong", other frames and anything unreadable. */
export function parseLiveMessage(data: unknown): LiveMessage | null {
  if (typeof data !== "string" || data === "pong") return null;
  let msg: unknown;
  try {
    msg = JSON.parse(data);
  } catch {
    return null;
  }
  if (!isRecord(msg)) return null;
  switch (msg.t) {
    case "seq":
      return { t: "seq" };
    case "hello":
      return typeof msg.head_seq === "number" ? { t: "hello", headSeq: msg.head_seq } : null;
    case "revoked":
      return { t: "revoked" };
    default:
      return null;
  }
}

// ---- records and bodies ----------------------------------------------------------------

export function noteFromBody(id: string, b: NoteBody, available: ReadonlySet<string>): Note {
  const images: NoteImage[] = b.images
    .filter((i) => available.has(i.hash))
    .map((i) => ({ id: i.id, hash: i.hash, w: i.w, h: i.h, sort: i.sort, createdAt: i.created_at }))
    .sort((a, c) => a.sort - c.sort);
  return {
    id,
    folderId: b.diary_date !== null ? null : b.folder_id === "" ? null : b.folder_id,
    title: b.title,
    content: b.content,
    pinned: b.pinned,
    createdAt: b.created_at,
    updatedAt: b.updated_at,
    deletedAt: b.deleted_at,
    diaryDate: b.diary_date,
    mood: clampMood(b.mood),
    remindAt: b.remind_at,
    images,
    tags: extractTags(b.content),
    chars: countChars(b.content),
  };
}

export function folderFromBody(id: string, b: FolderBody): Folder {
  const parentId = b.parent_id === null || b.parent_id === "" || b.parent_id === id ? null : b.parent_id;
  return { id, parentId, name: b.name, createdAt: b.created_at, updatedAt: b.updated_at, deletedAt: b.deleted_at };
}

/**
 * The note as sent. Text is made well-formed and every number finite and in range: the server
 * stores what it is given, and a value no parser reads back would stop every pull of the account.
 */
export function noteBody(n: Note, now: number): NoteBody {
  const updated = wireTime(n.updatedAt, now);
  return {
    folder_id: wireTextOrNull(n.folderId),
    title: wireText(n.title),
    content: wireText(n.content),
    pinned: n.pinned === true,
    diary_date: wireTextOrNull(n.diaryDate),
    mood: clampMood(Number.isFinite(n.mood) ? n.mood : 0),
    created_at: wireTime(n.createdAt, updated),
    updated_at: updated,
    // Still in the trash when its time is unreadable.
    deleted_at: wireTimeOrNull(n.deletedAt, now),
    remind_at: wireTimeOrNull(n.remindAt, null),
    images: n.images.map((i) => ({
      id: wireText(i.id),
      hash: wireText(i.hash),
      w: wireCount(i.w),
      h: wireCount(i.h),
      sort: wireCount(i.sort),
      created_at: wireTime(i.createdAt, updated),
    })),
  };
}

export function folderBody(f: Folder, now: number): FolderBody {
  const updated = wireTime(f.updatedAt, now);
  return {
    parent_id: wireTextOrNull(f.parentId),
    name: wireText(f.name),
    created_at: wireTime(f.createdAt, updated),
    updated_at: updated,
    deleted_at: wireTimeOrNull(f.deletedAt, now),
  };
}

/** The text of one outgoing change, keys in protocol order. */
export function changeText(
  opId: string,
  type: LedgerType,
  id: string,
  baseRev: number,
  deleted: boolean,
  body: unknown,
  mtime: number,
): string {
  return JSON.stringify({ op_id: opId, type, id, base_rev: baseRev, deleted, body, mtime });
}

/** The push body, assembled from change texts exactly as they were built. */
export function pushBodyText(epoch: string, changeTexts: readonly string[]): string {
  return `{"epoch":${JSON.stringify(epoch)},"changes":[${changeTexts.join(",")}]}`;
}

/** The blob upload body: hash and Base64 inserted as they are (both are plain ASCII by construction). */
export function blobBodyText(hash: string, mime: string, base64: string): string {
  return `{"hash":"${hash}","mime":${JSON.stringify(mime)},"data":"${base64}"}`;
}

/** Standard Base64 with padding, in chunks so that large images do not overflow the call stack. */
export function toBase64(bytes: Uint8Array): string {
  const CHUNK = 0x8000;
  let out = "";
  for (let i = 0; i < bytes.length; i += CHUNK * 3) {
    const part = bytes.subarray(i, Math.min(bytes.length, i + CHUNK * 3));
    let bin = "";
    for (let j = 0; j < part.length; j += CHUNK) bin += String.fromCharCode(...part.subarray(j, j + CHUNK));
    out += btoa(bin);
  }
  return out;
}
