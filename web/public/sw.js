// The offline shell of the web edition. Pages come from the network first (falling back to the
// cached page when offline); hashed assets come from the cache first, since they never change.
// The build stamps BUILD and ASSETS (see scripts/shell-stamp.ts), so every build has a worker of
// its own with a cache of its own: installing keeps the whole build, activating drops the caches
// of older builds, which would otherwise keep every build's files for ever.
const BUILD = "dev";
const ASSETS = [];
const CACHE_PREFIX = "tb-shell-";
const CACHE = CACHE_PREFIX + BUILD;
const PAGE_KEY = "./";

self.addEventListener("install", (event) => {
  event.waitUntil(
    (async () => {
      // All or nothing: a failed download leaves the worker of the older build in charge.
      const cache = await caches.open(CACHE);
      await cache.addAll(ASSETS.map((url) => new Request(url, { cache: "no-cache" })));
      const response = await fetch(PAGE_KEY, { cache: "no-cache" });
      if (!response.ok) throw new Error(`page ${response.status}`);
      await cache.put(PAGE_KEY, response);
      await self.skipWaiting();
    })(),
  );
});

self.addEventListener("activate", (event) => {
  event.waitUntil(
    (async () => {
      for (const name of await caches.keys()) {
        if (name.startsWith(CACHE_PREFIX) && name !== CACHE) await caches.delete(name);
      }
      await self.clients.claim();
    })(),
  );
});

self.addEventListener("fetch", (event) => {
  const request = event.request;
  // Writes and other origins (the sync server) pass by untouched.
  if (request.method !== "GET" || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(request.mode === "navigate" ? page(request) : asset(request));
});

async function page(request) {
  const cache = await caches.open(CACHE);
  try {
    const response = await fetch(request);
    if (response.ok) await cache.put(PAGE_KEY, response.clone());
    return response;
  } catch (err) {
    const cached = await cache.match(PAGE_KEY);
    if (cached) return cached;
    throw err;
  }
}

async function asset(request) {
  const cache = await caches.open(CACHE);
  const cached = await cache.match(request);
  if (cached) return cached;
  const response = await fetch(request);
  if (response.ok) await cache.put(request, response.clone());
  return response;
}

// The first visit loaded its page and assets before this worker was in control; the page sends
// their addresses once the worker is ready, so the shell works offline from the first visit on.
self.addEventListener("message", (event) => {
  const data = event.data;
  if (!data || data.type !== "tb-warm" || !Array.isArray(data.urls)) return;
  event.waitUntil(
    (async () => {
      const cache = await caches.open(CACHE);
      for (const url of data.urls) {
        if (typeof url !== "string" || new URL(url).origin !== self.location.origin) continue;
        const isPage = url === data.page;
        const key = isPage ? PAGE_KEY : url;
        if (!isPage && (await cache.match(key))) continue;
        try {
          const response = await fetch(url, { cache: "no-cache" });
          if (response.ok) await cache.put(key, response);
        } catch {
          // Offline already: nothing more to keep now.
        }
      }
    })(),
  );
});
