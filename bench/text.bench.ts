// Timings of the text rules over the generated notebook. Prints numbers; asserts nothing.
// Run: npx tsx bench/text.bench.ts

import type { Folder, Note } from "../core/model/records";
import { countChars, deriveIndex, extractTags, mergeText, titleAndSnippet } from "../core/text/index";
import { generateNotebook, seededRandom } from "./fixtures/notebook";

const RUNS = 15;
const MERGE_TEXT_LENGTH = 100_000;
const MERGE_EDITS = 50;

/** Median of several runs, in milliseconds; `prepare` runs untimed before each run. */
function median<T>(runs: number, fn: (input: T) => void, prepare: (run: number) => T = () => undefined as T): number {
  const times: number[] = [];
  for (let i = 0; i < runs; i++) {
    const input = prepare(i);
    const start = performance.now();
    fn(input);
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

function report(name: string, ms: number, per?: number): void {
  const each = per ? `  (${((ms * 1000) / per).toFixed(2)} µs each)` : "";
  console.log(`${name.padEnd(52)} ${ms.toFixed(2).padStart(9)} ms${each}`);
}

const { notes, folders } = generateNotebook();
const totalChars = notes.reduce((s, n) => s + n.content.length, 0);
console.log(
  `notebook: ${notes.length} notes, ${folders.length} folders, ${(totalChars / 1e6).toFixed(1)} M code units`,
);

report(
  "extractTags + countChars, all notes",
  median(5, () => {
    for (const n of notes) {
      extractTags(n.content);
      countChars(n.content);
    }
  }),
  notes.length,
);

report(
  "titleAndSnippet, all notes",
  median(5, () => {
    for (const n of notes) titleAndSnippet(n.title, n.content);
  }),
  notes.length,
);

const folderMap = new Map<string, Folder>(folders.map((f) => [f.id, f]));
const freshNotes = () => new Map<string, Note>(generateNotebook().notes.map((n) => [n.id, n]));

// First derivation ever: every note is scanned for tasks as well.
const coldMap = freshNotes();
let start = performance.now();
deriveIndex(coldMap, folderMap);
report("deriveIndex, first run (task scan of every note)", performance.now() - start);

// From scratch with the task lists already known (memo reset by an empty pair in between).
report(
  "deriveIndex, from scratch, records seen",
  median<Map<string, Note>>(
    RUNS,
    (maps) => deriveIndex(maps, folderMap),
    () => {
      deriveIndex(new Map(), new Map());
      return new Map(coldMap);
    },
  ),
);

// One note edited: a new notes map that differs in one record, as after one autosave.
let current = coldMap;
deriveIndex(current, folderMap);
const ids = [...coldMap.keys()];
report(
  "deriveIndex, after one changed note",
  median<Map<string, Note>>(
    RUNS,
    (maps) => deriveIndex(maps, folderMap),
    (run) => {
      const id = ids[(run * 7919) % ids.length];
      const before = current.get(id)!;
      const content = before.content + `\n- [ ] 新任务 #新标签${run}`;
      current = new Map(current).set(id, {
        ...before,
        content,
        tags: extractTags(content),
        chars: countChars(content),
      });
      return current;
    },
  ),
);

// Merge: two 100 KB texts, each with 50 edits scattered over a common base.
const rnd = seededRandom(7);
const base = notes
  .map((n) => n.content)
  .join("\n")
  .slice(0, MERGE_TEXT_LENGTH);
function scatter(text: string, mark: string): string {
  const cuts = Array.from({ length: MERGE_EDITS }, () => Math.floor(rnd() * text.length)).sort((a, b) => a - b);
  let out = "";
  let at = 0;
  for (const c of cuts) {
    out += text.slice(at, c) + mark;
    at = Math.min(text.length, c + 3);
  }
  return out + text.slice(at);
}
const local = scatter(base, "【本地】");
const incoming = scatter(base, "[remote]");
report(
  "mergeText, 100 KB, 50 edits a side",
  median(5, () => mergeText(base, local, incoming, true)),
);
const merged = mergeText(base, local, incoming, true);
console.log(
  `  merged: ${merged === null ? "gave up" : `${merged.text.length} code units, conflicted ${merged.conflicted}`}`,
);
