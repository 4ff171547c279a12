// A bare page that puts the note store on window.__store, for browser tests that drive the
// real IndexedDB of the browser through the same code the application runs.
import * as store from "../../../core/store/index";

declare global {
  interface Window {
    __store: typeof store;
  }
}

window.__store = store;
document.body.dataset.ready = "1";
