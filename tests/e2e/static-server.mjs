// Serves the built web edition at / and the test harness pages at /__harness/ on loopback,
// for the browser tests. Paths are resolved below their roots only. Port 0: any free port, printed.
import { createServer } from "node:http";
import { readFile, stat } from "node:fs/promises";
import { extname, join, normalize, resolve, sep } from "node:path";

const port = Number(process.argv[2] ?? 8791);
const dist = resolve(process.env.TB_DIST ?? "dist");
const roots = [
  ["/__harness/", join(dist, "harness")],
  ["/", join(dist, "web")],
];
const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".webmanifest": "application/manifest+json",
  ".png": "image/png",
  ".svg": "image/svg+xml",
  ".woff2": "font/woff2",
  ".woff": "font/woff",
  ".ico": "image/x-icon",
  ".txt": "text/plain; charset=utf-8",
};

async function resolveFile(urlPath) {
  for (const [prefix, root] of roots) {
    if (!urlPath.startsWith(prefix)) continue;
    let rel = decodeURIComponent(urlPath.slice(prefix.length));
    if (rel === "" || rel.endsWith("/")) rel += "index.html";
    const file = normalize(join(root, rel));
    if (file !== root && !file.startsWith(root + sep)) return null;
    try {
      if ((await stat(file)).isFile()) return file;
    } catch {
      return null;
    }
    return null;
  }
  return null;
}

createServer(async (req, res) => {
  const urlPath = new URL(req.url ?? "/", "http://x").pathname;
  if (urlPath === "/healthz") return void res.writeHead(200).end("ok");
  const file = await resolveFile(urlPath).catch(() => null);
  if (!file) return void res.writeHead(404, { "Content-Type": "text/plain" }).end("not found");
  const body = await readFile(file);
  const name = file.split(sep).pop() ?? "";
  const cache = name === "index.html" || name === "sw.js" ? "no-cache" : "public, max-age=0";
  res.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream", "Cache-Control": cache });
  res.end(req.method === "HEAD" ? undefined : body);
}).listen(port, "127.0.0.1", function () {
  // Port 0 lets the system choose; the one taken is printed for the starter.
  if (port === 0) process.stdout.write(`${this.address().port}\n`);
});
