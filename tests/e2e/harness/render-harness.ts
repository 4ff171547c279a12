// A bare page with the preview's renderer on window.__render, for browser tests that feed it
// hostile text and watch whether anything runs.
import { adaptHtml, renderNoteHtml } from "../../../ui/reading/render";

declare global {
  interface Window {
    __render: { renderNoteHtml: typeof renderNoteHtml; adaptHtml: typeof adaptHtml };
  }
}

window.__render = { renderNoteHtml, adaptHtml };
document.body.dataset.ready = "1";
