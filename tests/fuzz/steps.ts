// The fuzzer's steps, generated from the seed alone so that a step list replays without the
// generator. Families of steps that reach a known weak spot can be left out of a run by name.
import { seededRandom } from "../support/seeded-random";

export type Step =
  | { k: "create"; dev: number; token: string; folder: number }
  | { k: "edit"; dev: number; note: number; how: number; token: string }
  // Before either syncs, one device cuts the first lines of a note and adds one at its end while
  // another adds a line at the end too.
  | { k: "trimAppend"; dev: number; other: number; note: number; lines: number }
  | { k: "trash"; dev: number; note: number }
  | { k: "restore"; dev: number; note: number }
  | { k: "forever"; dev: number; note: number }
  | { k: "move"; dev: number; note: number; folder: number }
  | { k: "folder"; dev: number; name: string; parent: number }
  | { k: "rename"; dev: number; folder: number; name: string }
  | { k: "trashFolder"; dev: number; folder: number }
  | { k: "deleteFolder"; dev: number; folder: number }
  | { k: "image"; dev: number; note: number; seed: number }
  | { k: "unimage"; dev: number; note: number }
  | { k: "profile"; dev: number; phrase: string; goal: number }
  | { k: "dirty"; dev: number; note: number; token: string }
  | { k: "save"; dev: number }
  | { k: "sync"; devs: number[]; dropReq: number; dropReply: number; editDuring: number }
  | { k: "closeSocket"; dev: number }
  | { k: "kill"; dev: number; delayMs: number }
  // The push is committed but its answer lost; another device then edits the same note. With
  // `fresh` the note is a new one, edited again on its own device before the answer is known.
  | { k: "lostPush"; dev: number; other: number; note: number; how: number; fresh: boolean }
  // An online backup of the server's database, and later a restore of it with a new epoch.
  | { k: "backup" }
  | { k: "restoreBackup" }
  // One device trashes a folder, another moves a note (and maybe a new sub-folder) into it; then
  // the first empties its trash, or the clock jumps past the retention and it purges.
  | { k: "trashMove"; dev: number; other: number; folder: number; note: number; sub: boolean; purge: boolean }
  // A note edited to hold half an emoji.
  | { k: "surrogate"; dev: number; note: number; low: boolean }
  // A change whose numbers no JSON reader takes back, pushed by hand next to a sound one.
  | { k: "hostile"; dev: number; field: number };

/** Step families beyond plain editing and flaky traffic, each reaching one kind of weak spot. */
const STEP_FAMILIES = ["lostAnswer", "epochReset", "trashMove", "surrogate", "hostileNumber"] as const;
/**
 * With "editOverPush", an editor may open, or an edit land during a cycle, on a note whose last
 * save is not acknowledged yet, so that its push may be answered "merged" over a newer local
 * state; without it, both only touch notes the server already has.
 */
export const FAMILIES = [...STEP_FAMILIES, "editOverPush"] as const;
export type Family = (typeof FAMILIES)[number];

/** How many ways a hand-made change goes wrong (the fuzzer's table of them). */
export const HOSTILE_KINDS = 4;

/** How many ways an edit changes a note's text (the fuzzer's table of them). */
export const EDIT_KINDS = 4;
/** The most first lines a trimming edit takes out. */
export const TRIM_LINES = 2;

/** Chance that a step comes from one of the enabled families. */
const FAMILY_SHARE = 0.04;

export function generate(seed: number, count: number, devices: number, families: readonly Family[] = FAMILIES): Step[] {
  const r = seededRandom(seed);
  const int = (n: number) => Math.floor(r() * n);
  const other = (dev: number) => (dev + 1 + int(devices - 1)) % devices;
  const steps: Step[] = [];
  const kinds = STEP_FAMILIES.filter((f) => families.includes(f));
  for (let i = 0; i < count; i++) {
    const dev = int(devices);
    const token = `s${seed}-${i}`;
    if (kinds.length > 0 && r() < FAMILY_SHARE) {
      const f = kinds[int(kinds.length)];
      if (f === "lostAnswer")
        steps.push({ k: "lostPush", dev, other: other(dev), note: int(1000), how: int(EDIT_KINDS), fresh: r() < 0.5 });
      else if (f === "epochReset") steps.push(r() < 0.6 ? { k: "backup" } : { k: "restoreBackup" });
      else if (f === "trashMove")
        steps.push({
          k: "trashMove",
          dev,
          other: other(dev),
          folder: int(1000),
          note: int(1000),
          sub: r() < 0.5,
          purge: r() < 0.5,
        });
      else if (f === "surrogate") steps.push({ k: "surrogate", dev, note: int(1000), low: r() < 0.5 });
      else steps.push({ k: "hostile", dev, field: int(HOSTILE_KINDS) });
      continue;
    }
    const x = r();
    let s: Step;
    if (x < 0.14) s = { k: "create", dev, token, folder: int(8) };
    else if (x < 0.34) s = { k: "edit", dev, note: int(1000), how: int(EDIT_KINDS), token };
    else if (x < 0.36) s = { k: "trimAppend", dev, other: other(dev), note: int(1000), lines: 1 + int(TRIM_LINES) };
    else if (x < 0.39) s = { k: "trash", dev, note: int(1000) };
    else if (x < 0.41) s = { k: "restore", dev, note: int(1000) };
    else if (x < 0.42) s = { k: "forever", dev, note: int(1000) };
    else if (x < 0.44) s = { k: "move", dev, note: int(1000), folder: int(8) };
    else if (x < 0.46) s = { k: "folder", dev, name: `F${token}`, parent: int(8) };
    else if (x < 0.48) s = { k: "rename", dev, folder: int(1000), name: `R${token}` };
    else if (x < 0.49) s = { k: "trashFolder", dev, folder: int(1000) };
    else if (x < 0.495) s = { k: "deleteFolder", dev, folder: int(1000) };
    else if (x < 0.52) s = { k: "image", dev, note: int(1000), seed: int(6) };
    else if (x < 0.53) s = { k: "unimage", dev, note: int(1000) };
    else if (x < 0.55) s = { k: "profile", dev, phrase: `p${token}`, goal: int(3) * 100 };
    else if (x < 0.58) s = { k: "dirty", dev, note: int(1000), token };
    else if (x < 0.61) s = { k: "save", dev };
    else if (x < 0.63) s = { k: "closeSocket", dev };
    else if (x < 0.634) s = { k: "kill", dev, delayMs: int(15) };
    else {
      const n = 1 + (r() < 0.25 ? int(3) : 0);
      const devs = [...new Set(Array.from({ length: n }, () => int(devices)))];
      s = {
        k: "sync",
        devs,
        dropReq: r() < 0.08 ? 1 + int(6) : 0,
        dropReply: r() < 0.08 ? 1 + int(6) : 0,
        editDuring: r() < 0.2 ? 1 + int(1000) : 0,
      };
    }
    steps.push(s);
  }
  return steps;
}
