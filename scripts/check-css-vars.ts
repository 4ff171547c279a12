// Fails when a style sheet or a style string reads a custom property that no rule defines: an
// undefined name silently takes its fallback (a light colour in dark mode, a default width), so
// the mistake only shows on screen. Run by `make test`: `npx tsx scripts/check-css-vars.ts [root]`.
import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { fileURLToPath } from "node:url";

/** Properties set from script at run time, each with the reason no style rule can define it. */
export const RUNTIME_VARS: ReadonlyMap<string, string> = new Map([
  ["--vvh", "height of the visual viewport, kept in step on touch devices (layout.ts)"],
  ["--vvtop", "top offset of the visual viewport, kept in step on touch devices (layout.ts)"],
  ["--depth", "nesting depth of a sidebar folder row, set on the row itself"],
  ["--cols", "number of columns of a grid row of the note list, set on the row itself"],
]);

/** Folders searched, relative to the project root. */
export const SOURCE_DIRS = ["core", "ui", "web", "tests/e2e/harness"];

const SKIP_DIRS = new Set(["node_modules", "dist", "public"]);
const SOURCE_FILE = /\.(css|html|ts|tsx)$/;
const STYLE_FILE = /\.(css|html)$/;
const USE = /var\(\s*(--[\w-]+)/g;
// A declaration: the name at the start of a rule body or after a semicolon, followed by a colon.
const DEFINITION = /(?:^|[{;\s])(--[\w-]+)\s*:/g;

export interface Source {
  readonly path: string;
  readonly text: string;
}

export interface UndefinedUse {
  readonly path: string;
  readonly line: number;
  readonly name: string;
}

function stripComments(css: string): string {
  // Keep line breaks so reported line numbers stay true.
  return css.replace(/\/\*[\s\S]*?\*\//g, (c) => c.replace(/[^\n]/g, " "));
}

/** Every read of a custom property that neither a style rule nor the run-time list defines. */
export function undefinedVars(
  sources: readonly Source[],
  runtime: ReadonlyMap<string, string> = RUNTIME_VARS,
): UndefinedUse[] {
  const defined = new Set(runtime.keys());
  for (const s of sources) {
    if (!STYLE_FILE.test(s.path)) continue;
    for (const m of stripComments(s.text).matchAll(DEFINITION)) defined.add(m[1]);
  }
  const missing: UndefinedUse[] = [];
  for (const s of sources) {
    const text = STYLE_FILE.test(s.path) ? stripComments(s.text) : s.text;
    text.split("\n").forEach((line, i) => {
      for (const m of line.matchAll(USE)) {
        if (!defined.has(m[1])) missing.push({ path: s.path, line: i + 1, name: m[1] });
      }
    });
  }
  return missing;
}

function walk(dir: string, out: string[]): void {
  let entries;
  try {
    entries = readdirSync(dir, { withFileTypes: true });
  } catch {
    return;
  }
  for (const e of entries) {
    const p = join(dir, e.name);
    if (e.isDirectory()) {
      if (!SKIP_DIRS.has(e.name)) walk(p, out);
    } else if (SOURCE_FILE.test(e.name) && !e.name.endsWith(".d.ts")) out.push(p);
  }
}

/** Reads the project's style sheets, pages and scripts under `root`. */
export function readSources(root: string, dirs: readonly string[] = SOURCE_DIRS): Source[] {
  const files: string[] = [];
  for (const d of dirs) walk(join(root, d), files);
  return files.map((f) => ({ path: relative(root, f), text: readFileSync(f, "utf8") }));
}

function main(): void {
  const root = process.argv[2] ?? ".";
  const dirs = process.argv.length > 3 ? process.argv.slice(3) : SOURCE_DIRS;
  const missing = undefinedVars(readSources(root, dirs));
  for (const m of missing) console.error(`${m.path}:${m.line}: ${m.name} is read but never defined`);
  if (missing.length > 0) {
    console.error(`${missing.length} undefined custom propert${missing.length === 1 ? "y" : "ies"}`);
    process.exit(1);
  }
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) main();
