// The writing log: characters added per local day, bounded to the latest days.

import type { WritingLog } from "../model/records";

/** Days the writing log keeps; older days drop out after each addition. */
export const WRITING_LOG_DAYS = 400;

/** The log with `chars` added to `day`, keeping only the `WRITING_LOG_DAYS` greatest day keys. */
export function addWriting(log: WritingLog, day: string, chars: number): WritingLog {
  const next: Record<string, number> = { ...log, [day]: (log[day] ?? 0) + chars };
  const keys = Object.keys(next).sort();
  for (const k of keys.slice(0, Math.max(0, keys.length - WRITING_LOG_DAYS))) delete next[k];
  return next;
}

/** A stored value read as a writing log; anything that is not a plain object reads as empty. */
export function asWritingLog(value: unknown): WritingLog {
  return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as WritingLog) : {};
}
