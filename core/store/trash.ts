// How long trashed notes and folders stay before they are purged.

import { DAY_MS } from "../text/index";
/** Days a trashed note or folder is kept; start-up purges older ones. */
export const TRASH_RETENTION_DAYS = 30;

/**
 * Whole days until an item trashed at `deletedAt` is purged, from 0 to the retention. A `now`
 * read a moment before the trashing (a list's clock ticks every 30 s) or a deletion time from a
 * device whose clock runs ahead would otherwise count one day more than is ever kept.
 */
export function trashDaysLeft(deletedAt: number, now: number): number {
  const left = Math.ceil((deletedAt + TRASH_RETENTION_DAYS * DAY_MS - now) / DAY_MS);
  return Math.min(TRASH_RETENTION_DAYS, Math.max(0, left));
}

/** True when an item trashed at `deletedAt` is older than `days` days at `now`. */
export function isExpired(deletedAt: number | null, days: number, now: number): boolean {
  return deletedAt !== null && deletedAt < now - days * DAY_MS;
}
