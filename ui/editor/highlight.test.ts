import { describe, it } from "vitest";
import { highlightAll, highlightAround } from "./highlight";
import { holdsToFullBuild, listed } from "./test-support";

describe("highlighting redrawn around an edit", () => {
  it.each([1, 2, 3, 4, 5, 6, 7, 8])("matches a full build after random edits (seed %i)", (seed) =>
    holdsToFullBuild(seed, highlightAll, highlightAround, listed),
  );
});
