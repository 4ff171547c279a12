// How long the engine waits before trying a failed cycle again, and the live channel's reconnect waits.

export const RETRY_BASE_MS = 15_000;
export const RETRY_CAP_MS = 600_000;
export const RETRY_MAX_EXPONENT = 6;
export const RATE_LIMIT_MIN_MS = 30_000;
export const RECONNECT_START_MS = 2_000;
export const RECONNECT_CAP_MS = 60_000;

/**
 * Delay before the retry after `failures` failures in a row (the one just counted included).
 * `retryAfterSeconds` is what a "rate_limited" answer asked for; pass `rateLimited` for that code.
 */
export function retryDelay(failures: number, rateLimited = false, retryAfterSeconds = 0): number {
  const exponent = Math.min(Math.max(failures - 1, 0), RETRY_MAX_EXPONENT);
  const backoff = Math.min(RETRY_CAP_MS, RETRY_BASE_MS * 2 ** exponent);
  if (!rateLimited) return backoff;
  return Math.max(backoff, retryAfterSeconds * 1000, RATE_LIMIT_MIN_MS);
}

/** The reconnect wait that follows `current` after another unplanned close. */
export function nextReconnectDelay(current: number): number {
  return Math.min(current * 2, RECONNECT_CAP_MS);
}
