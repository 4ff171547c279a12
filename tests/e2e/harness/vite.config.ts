// Test harness pages for the browser tests: every tests/e2e/harness/*.html is a page, built into
// $TB_DIST/harness (default dist/harness) and served under /__harness/ by tests/e2e/static-server.mjs.
import { readdirSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";

const here = dirname(fileURLToPath(import.meta.url));
const project = resolve(here, "../../..");
const pages = Object.fromEntries(
  readdirSync(here)
    .filter((f) => f.endsWith(".html"))
    .map((f) => [f.slice(0, -".html".length), resolve(here, f)]),
);

export default defineConfig({
  root: here,
  base: "/__harness/",
  publicDir: false,
  build: {
    outDir: resolve(project, process.env.TB_DIST ?? "dist", "harness"),
    emptyOutDir: true,
    target: "es2022",
    assetsInlineLimit: 0,
    rollupOptions: { input: pages },
  },
});
