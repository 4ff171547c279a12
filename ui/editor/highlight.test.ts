import { describe, it } from "vitest";
import type { DecorationSet } from "@codemirror/view";
import { highlightAll, highlightAround } from "./highlight";
import { holdsToFullBuild } from "./test-support";

/** Every mark as "from-to class", in set order. */
function listed(set: DecorationSet): string[] {
  const out: string[] = [];
  for (const c = set.iter(); c.value; c.next()) out.push(`${c.from}-${c.to} ${c.value.spec.class}`);
  return out;
}

describe("highlighting redrawn around an edit", () => {
  it.each([1, 2, 3, 4, 5, 6, 7, 8])("matches a full build after random edits (seed %i)", (seed) =>
    holdsToFullBuild(seed, highlightAll, highlightAround, listed),
  );
});
