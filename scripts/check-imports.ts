// Keeps the folders of core/ and ui/ in layers: every import between folders points down, no two
// folders reach each other (directly or round a circle), and a feature uses another feature only
// through the one file it needs, never through its index. Run by `make test`:
//   npx tsx scripts/check-imports.ts [root]
// Layers, lowest first: core/*, ui/app (state and services), ui/toolkit (interface parts),
// ui/actions (note actions). Every other folder of ui/ is a feature; files at ui/ itself are the
// program's entry and feature list, which nothing imports.

import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, normalize, resolve as resolvePath, sep } from "node:path";
import { fileURLToPath } from "node:url";

const SOURCE = /\.(ts|tsx)$/;
const LAYERS = ["ui/app", "ui/toolkit", "ui/actions"];
/** Rank of a folder: core below the layers, features above them, the entry on top. */
const FEATURE = LAYERS.length + 1;
const ENTRY = FEATURE + 1;
const RESOLVE = ["", ".ts", ".tsx", "/index.ts", "/index.tsx"];
// Static imports and re-exports (type-only ones too: a circle of types is a circle of design),
// side-effect imports and dynamic imports.
const SPECIFIER =
  /(?:^|[\s;])(?:import|export)\b[^;"'`]*?\bfrom\s*["']([^"']+)["']|(?:^|[\s;])import\s*\(?\s*["']([^"']+)["']/g;

// Whole-line comments only: a "//" or "/*" inside a string ("image/*", an address) is no comment.
const COMMENT = /^\s*\/\/[^\n]*|^\s*\/\*[\s\S]*?\*\//gm;

export interface Edge {
  readonly from: string;
  readonly to: string;
}

function sourceFiles(root: string, dir: string, out: string[] = []): string[] {
  const full = join(root, dir);
  if (!existsSync(full)) return out;
  for (const entry of readdirSync(full, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) sourceFiles(root, path, out);
    else if (SOURCE.test(entry.name)) out.push(path.split(sep).join("/"));
  }
  return out;
}

/** The file a relative specifier names, or null for packages, style sheets and the like. */
function resolve(root: string, from: string, target: string): string | null {
  if (!target.startsWith(".")) return null;
  const base = normalize(join(dirname(from), target))
    .split(sep)
    .join("/");
  for (const suffix of RESOLVE) {
    const candidate = base + suffix;
    if (SOURCE.test(candidate) && existsSync(join(root, candidate)) && statSync(join(root, candidate)).isFile())
      return candidate;
  }
  return null;
}

/** Every import from one source file of core/ or ui/ to another. */
export function importEdges(root: string): Edge[] {
  const edges: Edge[] = [];
  // Sorted, so that reports read the same on every file system.
  for (const file of [...sourceFiles(root, "core"), ...sourceFiles(root, "ui")].sort()) {
    const text = readFileSync(join(root, file), "utf8").replace(COMMENT, "");
    for (const m of text.matchAll(SPECIFIER)) {
      const to = resolve(root, file, m[1] ?? m[2]);
      if (to && (to.startsWith("core/") || to.startsWith("ui/"))) edges.push({ from: file, to });
    }
  }
  return edges;
}

/** "ui/editor" for ui/editor/pane.tsx, "core" for core/index.ts, "ui" for ui/main.tsx. */
export function folderOf(file: string): string {
  const parts = file.split("/");
  return parts.length > 2 ? `${parts[0]}/${parts[1]}` : parts[0];
}

function rank(folder: string): number {
  if (folder === "core" || folder.startsWith("core/")) return 0;
  if (folder === "ui") return ENTRY;
  const layer = LAYERS.indexOf(folder);
  return layer >= 0 ? layer + 1 : FEATURE;
}

const isIndex = (file: string) => /\/index\.tsx?$/.test(file) && file.split("/").length === 3;

/** Folder circles (Tarjan's strongly connected components of more than one folder). */
function circles(edges: readonly Edge[]): string[][] {
  const next = new Map<string, Set<string>>();
  for (const { from, to } of edges) {
    const a = folderOf(from);
    const b = folderOf(to);
    if (a === b) continue;
    if (!next.has(a)) next.set(a, new Set());
    if (!next.has(b)) next.set(b, new Set());
    next.get(a)!.add(b);
  }
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const found: string[][] = [];
  const visit = (v: string) => {
    index.set(v, index.size);
    low.set(v, index.get(v)!);
    stack.push(v);
    onStack.add(v);
    for (const w of next.get(v) ?? []) {
      if (!index.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v)!, low.get(w)!));
      } else if (onStack.has(w)) low.set(v, Math.min(low.get(v)!, index.get(w)!));
    }
    if (low.get(v) !== index.get(v)) return;
    const component: string[] = [];
    let w: string;
    do {
      w = stack.pop()!;
      onStack.delete(w);
      component.push(w);
    } while (w !== v);
    if (component.length > 1) found.push(component.sort());
  };
  for (const v of [...next.keys()].sort()) if (!index.has(v)) visit(v);
  return found;
}

/** What is wrong with the import graph under `root`, one line each; empty when all is well. */
export function checkImports(root: string): string[] {
  const edges = importEdges(root);
  const problems: string[] = [];
  for (const component of circles(edges)) {
    const inside = new Set(component);
    const examples = edges.filter(
      (e) => folderOf(e.from) !== folderOf(e.to) && inside.has(folderOf(e.from)) && inside.has(folderOf(e.to)),
    );
    problems.push(`circle between ${component.join(", ")}: ${examples.map((e) => `${e.from} → ${e.to}`).join("; ")}`);
  }
  for (const { from, to } of edges) {
    const a = folderOf(from);
    const b = folderOf(to);
    if (a === b) continue;
    if (rank(b) > rank(a)) problems.push(`${from} imports upward: ${to}`);
    else if (rank(a) === FEATURE && rank(b) === FEATURE && isIndex(to))
      problems.push(`${from} imports another feature's index: ${to}`);
  }
  return problems;
}

if (process.argv[1] && fileURLToPath(import.meta.url) === resolvePath(process.argv[1])) {
  const problems = checkImports(process.argv[2] ?? join(dirname(fileURLToPath(import.meta.url)), ".."));
  for (const p of problems) console.error(p);
  if (problems.length > 0) {
    console.error(`${problems.length} import fault(s) between folders`);
    process.exit(1);
  }
}
