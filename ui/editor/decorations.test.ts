import { describe, it } from "vitest";
import type { DecorationSet } from "@codemirror/view";
import { buildAll, type Built, rebuildAround } from "./decorations";
import { TaskBoxWidget } from "./task-box";
import { holdsToFullBuild } from "./test-support";

/** Every decoration as "from-to what", in set order. */
function listed(set: DecorationSet): string[] {
  const out: string[] = [];
  for (const c = set.iter(); c.value; c.next()) {
    const spec = c.value.spec as { class?: string; attributes?: object; widget?: unknown };
    const widget = spec.widget instanceof TaskBoxWidget ? `box ${spec.widget.checked} ${spec.widget.task}` : "";
    out.push(`${c.from}-${c.to} ${spec.class ?? ""} ${widget} ${JSON.stringify(spec.attributes ?? {})}`);
  }
  return out;
}

const shown = (b: Built) => ({ decorations: listed(b.decorations), atomic: listed(b.atomic) });
describe("decorations redrawn around an edit", () => {
  it.each([1, 2, 3, 4, 5, 6, 7, 8])("match a full build after random edits and cursor moves (seed %i)", (seed) =>
    holdsToFullBuild(seed, buildAll, rebuildAround, shown),
  );
});
