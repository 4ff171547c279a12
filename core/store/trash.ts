// How long trashed notes and folders stay before they are purged.

import { DAY_MS } from "../text/index";
/** Days a trashed note or folder is kept; start-up purges older ones. */
export const TRASH_RETENTION_DAYS = 30;

/** Whole days until an item trashed at `deletedAt` is purged, never below 0. */
export function trashDaysLeft(deletedAt: number, now: number): number {
  return Math.max(0, Math.ceil((deletedAt + TRASH_RETENTION_DAYS * DAY_MS - now) / DAY_MS));
}

/** True when an item trashed at `deletedAt` is older than `days` days at `now`. */
export function isExpired(deletedAt: number | null, days: number, now: number): boolean {
  return deletedAt !== null && deletedAt < now - days * DAY_MS;
}
