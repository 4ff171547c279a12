// The limits the server enforces, checked here before anything is sent, and the id rule.

export const NOTE_CONTENT_MAX = 600_000;
export const NOTE_TITLE_MAX = 1_000;
export const NOTE_IMAGES_MAX = 200;
export const TEMPLATE_NAME_MAX = 200;
export const TEMPLATE_CONTENT_MAX = 200_000;
export const TEMPLATES_MAX = 200;
export const PHRASE_MAX = 2_000;
export const PHRASES_MAX = 500;
export const DAILY_GOAL_MAX = 1_000_000;

/** Note and template ids the server accepts; every lower-case random UUID matches. */
export const ID_RULE = /^[a-z0-9][a-z0-9_-]{5,63}$/;

/** How many changes one pull asks for; also how many pending entries one read lists. */
export const PULL_PAGE = 100;
export const PUSH_BATCH_CHANGES = 100;
export const PUSH_BATCH_CHARS = 3_000_000;
export const PENDING_READ = 200;
export const MISSING_QUERY = 200;
export const BATCH_ATTEMPTS = 200;
export const BATCHES_PER_CYCLE = 200;
export const CYCLE_ATTEMPTS = 3;
