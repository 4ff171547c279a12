import { describe, it } from "vitest";
import { buildAll, type Built, rebuildAround } from "./decorations";
import { holdsToFullBuild, listed } from "./test-support";

const shown = (b: Built) => ({ decorations: listed(b.decorations), atomic: listed(b.atomic) });
describe("decorations redrawn around an edit", () => {
  it.each([1, 2, 3, 4, 5, 6, 7, 8])("match a full build after random edits and cursor moves (seed %i)", (seed) =>
    holdsToFullBuild(seed, buildAll, rebuildAround, shown),
  );
});
