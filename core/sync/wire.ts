// The JSON shapes of the sync protocol and `parseChange`, which turns whatever the server sent as an
// incoming change into a typed `RemoteChange` or nothing, and the rules that keep what is sent
// readable by any JSON parser. Nothing here throws on bad input.
import { wellFormed } from "../text/index";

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
  return { id: str(v.id), hash: str(v.hash), w: num(v.w), h: num(v.h), sort: num(v.sort), created_at: num(v.created_at) };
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
    ? b.templates.filter(isRecord).map((t) => ({ id: str(t.id), name: str(t.name), content: str(t.content), diary: t.diary === true }))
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
