// Stamps the built service worker with its build: a cache name made from the bytes of every file
// the build wrote, and the list of files to keep for offline start. A new build thus gives a new
// worker script, which browsers install; its activation drops the caches of older builds.
import { createHash } from "node:crypto";
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join, relative, resolve, sep } from "node:path";
import type { Plugin } from "vite";

export const WORKER_FILE = "sw.js";
/** Kept under the page's own key by the worker, so not listed among the assets. */
export const PAGE_FILE = "index.html";
export const BUILD_MARK = 'const BUILD = "dev";';
export const ASSETS_MARK = "const ASSETS = [];";
/** Hex digits of the build's hash in its cache name. */
export const BUILD_ID_DIGITS = 16;

function replaceOnce(source: string, mark: string, by: string): string {
  const at = source.indexOf(mark);
  if (at < 0 || source.indexOf(mark, at + 1) >= 0) throw new Error(`${WORKER_FILE}: expected "${mark}" once`);
  return source.slice(0, at) + by + source.slice(at + mark.length);
}

/** The worker's source with the build of `files` (paths relative to the output, "/" separated) stamped in. */
export function stampWorker(source: string, files: ReadonlyMap<string, Uint8Array>): string {
  const names = [...files.keys()].filter((n) => n !== WORKER_FILE).sort();
  const hash = createHash("sha256");
  for (const name of names) hash.update(name).update("\0").update(files.get(name)!).update("\0");
  const build = hash.digest("hex").slice(0, BUILD_ID_DIGITS);
  const assets = names.filter((n) => n !== PAGE_FILE).map((n) => `./${n}`);
  const stamped = replaceOnce(source, BUILD_MARK, `const BUILD = ${JSON.stringify(build)};`);
  return replaceOnce(stamped, ASSETS_MARK, `const ASSETS = ${JSON.stringify(assets)};`);
}

function filesBelow(root: string, dir = root, out = new Map<string, Uint8Array>()): Map<string, Uint8Array> {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) filesBelow(root, path, out);
    else out.set(relative(root, path).split(sep).join("/"), readFileSync(path));
  }
  return out;
}

/** The build step: once everything is written, stamps the worker in the output folder. */
export function shellStamp(): Plugin {
  let outDir = "";
  return {
    name: "shell-stamp",
    apply: "build",
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir);
    },
    closeBundle() {
      const files = filesBelow(outDir);
      const worker = join(outDir, WORKER_FILE);
      writeFileSync(worker, stampWorker(readFileSync(worker, "utf8"), files));
    },
  };
}
