// The length limit: a change that would make a note longer than the limit is refused whole, so
// a paste is never cut off half-way. Shortening always passes, even above the limit, and so does
// text from the store: refusing it would leave the editor on a text the store no longer holds.

import { EditorState, type Transaction } from "@codemirror/state";
import { LIMIT_NOTICE_GAP_MS, MAX_DOC_LENGTH } from "./limits";
import { fromStore } from "./replace-document";

// One clock for every editor of the page, so that two editors never double the notice.
let lastNotice = -Infinity;

/** True when the transaction must be dropped. */
export function exceedsLimit(tr: Transaction, limit = MAX_DOC_LENGTH): boolean {
  return (
    tr.docChanged &&
    !tr.annotation(fromStore) &&
    tr.newDoc.length > limit &&
    tr.newDoc.length > tr.startState.doc.length
  );
}

/** Calls `notice` for a refusal unless one was shown less than the gap ago. */
export function noticeRefusal(notice: () => void, now = Date.now()): void {
  if (now - lastNotice <= LIMIT_NOTICE_GAP_MS) return;
  lastNotice = now;
  notice();
}

/** The transaction filter; `notice` tells the user (a toast in the app). */
export function lengthLimit(notice: () => void, limit = MAX_DOC_LENGTH) {
  return EditorState.transactionFilter.of((tr) => {
    if (!exceedsLimit(tr, limit)) return tr;
    // The filter runs inside dispatch; the notice may render, so it waits for the stack to unwind.
    queueMicrotask(() => noticeRefusal(notice));
    return [];
  });
}
