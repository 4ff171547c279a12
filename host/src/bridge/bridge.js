// The host bridge, put into every page of the desktop window before the page's own scripts.
// Command calls travel as POST requests to the ipc: scheme, which only this window's page may use.
(() => {
  "use strict";
  if (window.__TB_HOST__) return;
  const IPC = "ipc://localhost/";
  const UPDATER = @TB_UPDATER_ENABLED@;
  // The quit script's wait for keys still on their way ends when they have all arrived, when the
  // page sat idle for KEY_IDLE_TICKS ticks in a row without one (a key it was never given), or
  // after KEY_WAIT_LIMIT_MS in all, which leaves the rest of the quit's time to the flush.
  const KEY_TICK_MS = 25;
  const KEY_IDLE_TICKS = 20;
  const KEY_WAIT_LIMIT_MS = 2000;
  const channels = new Map();
  let nextChannel = 1;

  // Key presses this page has received. The window hands keys to the page one at a time, so a
  // key typed just before a quit may arrive after the quit script.
  let keysSeen = 0;
  addEventListener(
    "keydown",
    (event) => {
      if (event.isTrusted) keysSeen += 1;
    },
    true,
  );

  // Settles once `count` keys have arrived. It looks between tasks, so the last key's text is
  // already in the page by then.
  async function keysArrived(count) {
    const start = performance.now();
    let last = start;
    let idleTicks = 0;
    while (keysSeen < count && idleTicks < KEY_IDLE_TICKS && last - start < KEY_WAIT_LIMIT_MS) {
      const before = keysSeen;
      await new Promise((resolve) => setTimeout(resolve, KEY_TICK_MS));
      const now = performance.now();
      if (keysSeen !== before) idleTicks = 0;
      // A late tick means the page was busy, perhaps with the very keys it waits for.
      else if (now - last < 2 * KEY_TICK_MS) idleTicks += 1;
      last = now;
    }
  }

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
  Object.defineProperty(host, "__keysArrived", { value: keysArrived });
  Object.defineProperty(window, "__TB_HOST__", {
    value: Object.freeze(host),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
