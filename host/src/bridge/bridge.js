// The host bridge, put into every page of the desktop window before the page's own scripts.
// Command calls travel as POST requests to the ipc: scheme, which only this window's page may use.
(() => {
  "use strict";
  if (window.__TB_HOST__) return;
  const IPC = "ipc://localhost/";
  const UPDATER = @TB_UPDATER_ENABLED@;
  const channels = new Map();
  let nextChannel = 1;

  async function call(command, args, options) {
    const headers = new Headers((options && options.headers) || {});
    let body;
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      body = args;
      headers.set("Content-Type", "application/octet-stream");
    } else {
      body = JSON.stringify(args === undefined ? {} : args);
      headers.set("Content-Type", "application/json");
    }
    const response = await fetch(IPC + encodeURIComponent(command), {
      method: "POST",
      body,
      headers,
      cache: "no-store",
    });
    const text = await response.text();
    let value = null;
    if (text) {
      try {
        value = JSON.parse(text);
      } catch {
        value = text;
      }
    }
    if (!response.ok) throw value;
    return value;
  }

  // The host reports long-running work (download progress) here.
  function deliver(channel, message) {
    const listener = channels.get(channel);
    if (listener) listener(message);
  }

  function offer(info) {
    return Object.freeze({
      version: info.version,
      currentVersion: info.currentVersion,
      body: info.notes,
      date: info.pubDate,
      async downloadAndInstall(onEvent) {
        const channel = nextChannel++;
        channels.set(channel, (event) => {
          if (typeof onEvent === "function") {
            try {
              onEvent(event);
            } catch (error) {
              console.error(error);
            }
          }
        });
        try {
          await call("updater.install", { channel });
        } finally {
          channels.delete(channel);
        }
      },
    });
  }

  const updater = Object.freeze({
    async check(options) {
      const timeout = options && Number.isFinite(options.timeout) ? options.timeout : 0;
      const info = await call("updater.check", { timeout });
      return info ? offer(info) : null;
    },
  });

  const host = {
    core: Object.freeze({ invoke: call }),
    process: Object.freeze({
      relaunch: () => call("process.relaunch"),
      exit: (code) => call("process.exit", { code: code | 0 }),
    }),
  };
  if (UPDATER) host.updater = updater;
  Object.defineProperty(host, "__deliver", { value: deliver });
  Object.defineProperty(window, "__TB_HOST__", {
    value: Object.freeze(host),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
