// Pure note record building: new notes, patches and image list changes. The repository decides
// what to read and write; these decide what the new record looks like.

import { countChars, extractTags } from "../text/index";
import { newId } from "./ids";
import type { Note, NoteImage } from "../model/records";

/** Lowest and highest diary mood; 0 means no mood. */
export const MOOD_MIN = 0;
export const MOOD_MAX = 5;

/** What a creator may give a new note; everything else starts empty. */
export interface NoteInit {
  readonly id?: string;
  readonly folderId?: string | null;
  readonly title?: string;
  readonly content?: string;
  readonly pinned?: boolean;
  readonly createdAt?: number;
  readonly updatedAt?: number;
  readonly diaryDate?: string | null;
  readonly mood?: number;
}

/** The fields `updateNote` may change. */
export interface NotePatch {
  readonly title?: string;
  readonly content?: string;
  readonly pinned?: boolean;
  readonly mood?: number;
  readonly diaryDate?: string | null;
  readonly folderId?: string | null;
}

/** An image to attach: its blob hash and pixel size. */
export interface ImageInput {
  readonly hash: string;
  readonly w: number;
  readonly h: number;
}

/** How day keys are written: four-digit year, two-digit month and day. */
export const DAY_KEY_PATTERN = /^\d{4}-\d{2}-\d{2}$/;

type FieldCheck = [field: string, ok: (v: unknown) => boolean, expected: string];

const isOptString = (v: unknown) => v === undefined || typeof v === "string";
const isOptRef = (v: unknown) => v === undefined || v === null || typeof v === "string";
const FIELD_CHECKS: readonly FieldCheck[] = [
  ["id", (v) => v === undefined || (typeof v === "string" && v !== ""), "a non-empty string"],
  ["folderId", isOptRef, "a string or null"],
  ["title", isOptString, "a string"],
  ["content", isOptString, "a string"],
  ["pinned", (v) => v === undefined || typeof v === "boolean", "true or false"],
  ["createdAt", (v) => v === undefined || Number.isFinite(v), "a time in ms"],
  ["updatedAt", (v) => v === undefined || Number.isFinite(v), "a time in ms"],
  [
    "diaryDate",
    (v) => v === undefined || v === null || (typeof v === "string" && DAY_KEY_PATTERN.test(v)),
    "a day key YYYY-MM-DD or null",
  ],
];

/**
 * Refuses fields of the wrong type before anything is written: a note with, say, a non-text
 * content would break every view that reads it.
 */
export function checkNoteFields(fields: NoteInit | NotePatch): void {
  const record = fields as Record<string, unknown>;
  for (const [field, ok, expected] of FIELD_CHECKS) {
    if (!ok(record[field])) throw new TypeError(`note ${field} must be ${expected}`);
  }
}

/** A mood truncated towards zero and clamped to 0..5; anything that is not a number is 0. */
export function clampMood(mood: unknown): number {
  const t = Math.trunc(Number(mood));
  if (Number.isNaN(t)) return MOOD_MIN;
  return Math.min(MOOD_MAX, Math.max(MOOD_MIN, t));
}

/** The note with `tags` and `chars` derived from its content. */
export function withDerived(note: Note): Note {
  return { ...note, tags: extractTags(note.content), chars: countChars(note.content) };
}

/** A new note from `init`; `folderId` is the already checked live folder (or null). */
export function buildNote(init: NoteInit, id: string, folderId: string | null, now: number): Note {
  const diaryDate = init.diaryDate ?? null;
  const content = init.content ?? "";
  return {
    id,
    folderId: diaryDate !== null ? null : folderId,
    title: init.title ?? "",
    content,
    pinned: init.pinned ?? false,
    createdAt: init.createdAt ?? now,
    updatedAt: init.updatedAt ?? now,
    deletedAt: null,
    diaryDate,
    mood: clampMood(init.mood ?? 0),
    remindAt: null,
    images: [],
    tags: extractTags(content),
    chars: countChars(content),
  };
}

/** The note with the present patch members applied; `folderId` here is already checked. */
export function applyPatch(note: Note, patch: NotePatch, folderId: string | null | undefined): Note {
  const next: Note = {
    ...note,
    ...(patch.title !== undefined && { title: patch.title }),
    ...(patch.content !== undefined && { content: patch.content }),
    ...(patch.pinned !== undefined && { pinned: patch.pinned }),
    ...(patch.mood !== undefined && { mood: clampMood(patch.mood) }),
    ...(patch.diaryDate !== undefined && { diaryDate: patch.diaryDate }),
    ...(folderId !== undefined && { folderId }),
  };
  return next.diaryDate !== null && next.folderId !== null ? { ...next, folderId: null } : next;
}

/** True when the title or the content differs. */
export function textChanged(a: Note, b: Note): boolean {
  return a.title !== b.title || a.content !== b.content;
}

/** True when any field a patch can change differs. */
export function patchChanged(a: Note, b: Note): boolean {
  return (
    textChanged(a, b) ||
    a.pinned !== b.pinned ||
    a.mood !== b.mood ||
    a.diaryDate !== b.diaryDate ||
    a.folderId !== b.folderId
  );
}

/** The images with `inputs` appended, numbered on from the greatest `sort`. */
export function appendImages(images: readonly NoteImage[], inputs: readonly ImageInput[], now: number): NoteImage[] {
  let sort = images.reduce((m, im) => Math.max(m, im.sort), -1);
  return [
    ...images,
    ...inputs.map((i) => ({ id: newId(), hash: i.hash, w: i.w, h: i.h, sort: ++sort, createdAt: now })),
  ];
}

/** The images without `imageId`, or null when there is no such image. */
export function dropImage(images: readonly NoteImage[], imageId: string): NoteImage[] | null {
  const next = images.filter((im) => im.id !== imageId);
  return next.length === images.length ? null : next;
}

/**
 * The images in display order with `imageId` swapped with its neighbour `step` places away and
 * renumbered 0, 1, 2 …; null when the image is missing or the move leaves the list.
 */
export function shiftImages(images: readonly NoteImage[], imageId: string, step: number): NoteImage[] | null {
  const ordered = [...images].sort((a, b) => a.sort - b.sort);
  const from = ordered.findIndex((im) => im.id === imageId);
  const to = from + step;
  if (from < 0 || !Number.isInteger(step) || to < 0 || to >= ordered.length || to === from) return null;
  [ordered[from], ordered[to]] = [ordered[to], ordered[from]];
  return ordered.map((im, sort) => (im.sort === sort ? im : { ...im, sort }));
}
