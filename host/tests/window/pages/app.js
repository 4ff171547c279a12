// Test interface for the window tests: each mode exercises one host feature and reports what it
// saw through the test build's "test_report" command.
"use strict";

const host = window.__TB_HOST__;
const mode = new URLSearchParams(location.search).get("mode") || "checks";
const token = Math.random().toString(36).slice(2);

function report(line) {
  return host.core.invoke("test_report", new TextEncoder().encode(line));
}

function openDb() {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open("tb-test", 1);
    request.onupgradeneeded = () => request.result.createObjectStore("kv");
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

async function idbPut(key, value) {
  const db = await openDb();
  await new Promise((resolve, reject) => {
    const tx = db.transaction("kv", "readwrite");
    tx.objectStore("kv").put(value, key);
    tx.oncomplete = resolve;
    tx.onerror = () => reject(tx.error);
  });
  db.close();
}

async function idbGet(key) {
  const db = await openDb();
  const value = await new Promise((resolve, reject) => {
    const request = db.transaction("kv").objectStore("kv").get(key);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
  db.close();
  return value;
}

async function rejection(promise) {
  try {
    await promise;
    return "resolved";
  } catch (error) {
    return String(error);
  }
}

const modes = {
  async checks() {
    const results = [];
    const check = async (name, fn) => {
      try {
        results.push(`${name}=${await fn()}`);
      } catch (error) {
        results.push(`${name}=error:${error}`);
      }
    };
    await check("inline", () => window.__tbInline);
    await check("idb", async () => {
      await idbPut("probe", token);
      return (await idbGet("probe")) === token ? "ok" : "mismatch";
    });
    await check("localStorage", () => {
      localStorage.setItem("tb.probe", token);
      return localStorage.getItem("tb.probe") === token ? "ok" : "mismatch";
    });
    await check("secure", () => String(window.isSecureContext));
    await check("eval", () => {
      try {
        return (0, eval)("'allowed'");
      } catch {
        return "blocked";
      }
    });
    await check("missing", async () => String((await fetch("/no-such-file.js")).status));
    await check("css", async () => (await fetch("style.css")).headers.get("content-type"));
    await check("csp", async () =>
      (await fetch("index.html")).headers.get("content-security-policy") ? "sent" : "absent");
    await check("external-js", () => rejection(host.core.invoke("open_external", { url: "javascript:alert(1)" })));
    await check("external-file", () => rejection(host.core.invoke("open_external", { url: "file:///etc/passwd" })));
    await check("unknown", () => rejection(host.core.invoke("no_such_command")));
    await check("save", async () => {
      const bytes = new TextEncoder().encode("导出内容");
      const name = encodeURIComponent("我的笔记 2024.zip");
      return String(await host.core.invoke("save_file", bytes, { headers: { "x-file-name": name } }));
    });
    await check("save-raw", async () =>
      String(await host.core.invoke("save_file", new Uint8Array([1]), { headers: { "x-file-name": "caf\u00e9.md" } })));
    await check("save-spaces", async () =>
      String(await host.core.invoke("save_file", new Uint8Array([2]), { headers: { "x-file-name": "%20%E3%80%80%20" } })));
    await check("updater", () => typeof host.updater);
    await check("open", async () =>
      JSON.stringify(await host.core.invoke("open_external", { url: "HTTPS://Example.ORG/Path?q=1&b=%E4%B8%AD" })));
    document.getElementById("status").textContent = results.join("  ");
    await report("checks " + results.join(" "));
  },

  async state() {
    document.getElementById("editor").value = "未保存 " + token;
    document.addEventListener("visibilitychange", () =>
      report(`visibility ${document.visibilityState} ${token} ${document.getElementById("editor").value}`));
    await report(`ready ${token}`);
  },

  async flush() {
    const stored = await idbGet("draft");
    const text = "没存下来的字 " + token;
    document.getElementById("editor").value = text;
    window.__tbFlush = async () => {
      // Slow on purpose: the host must wait for the store, not just for the call.
      await new Promise((resolve) => setTimeout(resolve, 400));
      await idbPut("draft", document.getElementById("editor").value);
    };
    await report(`ready ${token} stored=${stored === undefined ? "(none)" : encodeURIComponent(stored)}`);
  },

  async dialog() {
    await report("ready");
    const name = encodeURIComponent("导出 2024.zip");
    const result = await host.core.invoke("save_file", new Uint8Array([7]), { headers: { "x-file-name": name } });
    await report(`saved ${result}`);
  },

  async frozen() {
    window.__tbFlush = () => {
      for (;;) {}
    };
    await report(`ready ${token}`);
  },

  async update() {
    const offer = await host.updater.check({ timeout: 20000 });
    if (!offer) {
      await report("update none");
      return;
    }
    await report(`update offer ${offer.version} notes=${encodeURIComponent(offer.body)}`);
    const events = [];
    let done = 0;
    try {
      await offer.downloadAndInstall((event) => {
        if (event.event === "Progress") done += event.data.chunkLength;
        if (events[events.length - 1] !== event.event) events.push(event.event);
        if (event.event === "Started") events.push(`len=${event.data.contentLength}`);
      });
    } catch (error) {
      await report(`update failed ${error}`);
      return;
    }
    await report(`update installed events=${events.join(",")} bytes=${done}`);
    await host.process.relaunch();
  },
};

window.addEventListener("load", () => {
  modes[mode]().catch((error) => report(`error ${error}`));
});
