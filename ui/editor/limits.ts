// Bounds and labels the editor shares with the pane and the toolbar.

/** Longest note body, in UTF-16 code units (the importer refuses longer texts too). */
export const MAX_DOC_LENGTH = 300_000;
/** Least time between two "limit reached" notices, one clock for the whole page. */
export const LIMIT_NOTICE_GAP_MS = 4_000;
/** Most entries a completion pop-up lists. */
export const MAX_SUGGESTIONS = 8;
/** How far back from the cursor the "[[" of a note-link completion may stand. */
export const LINK_LOOKBACK = 250;

/** Shown when a change would push a note past `MAX_DOC_LENGTH`. */
export const LIMIT_MESSAGE = "这篇笔记已经达到 30 万字的上限了，新建一篇接着写吧";
export const PLACEHOLDER = "开始写点什么……";
export const BODY_LABEL = "笔记正文";
export const NOTE_LINK_TITLE = "按住 Ctrl（Mac 上是 ⌘）点击，打开这篇笔记";
/** One full blink of the drawn cursor: shown for half of it, hidden for the other half. */
export const CURSOR_BLINK_MS = 1_200;
/** How long the selection must rest before other occurrences of the selected text are marked. */
export const MATCH_HIGHLIGHT_DELAY_MS = 120;
/** Longest selection whose other occurrences are marked, and most marks shown (more: none). */
export const MATCH_MAX_SELECTION = 200;
export const MATCH_MAX_COUNT = 100;
