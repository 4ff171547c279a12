import { describe, expect, it } from "vitest";
import { syntaxTree } from "@codemirror/language";
import { EditorState } from "@codemirror/state";
import type { DecorationSet } from "@codemirror/view";
import { buildAll, type Built, rebuildAround } from "./decorations";
import { markdownSupport } from "./language";
import { TaskBoxWidget } from "./task-box";
import { random, randomDoc, randomStep } from "./test-support";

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
const whole = (state: EditorState) => [{ from: 0, to: state.doc.length }];

describe("decorations redrawn around an edit", () => {
  it.each([1, 2, 3, 4, 5, 6, 7, 8])("match a full build after random edits and cursor moves (seed %i)", (seed) => {
    const next = random(seed);
    let state = EditorState.create({ doc: randomDoc(next, 30), extensions: [markdownSupport()] });
    let built = buildAll(state, whole(state));
    for (let step = 0; step < 150; step++) {
      const { tr, changes } = randomStep(state, next);
      built = rebuildAround(built, tr, whole(tr.state));
      state = tr.state;
      expect(syntaxTree(state).length).toBe(state.doc.length);
      expect(shown(built), `step ${step}: ${JSON.stringify(changes)}`).toEqual(shown(buildAll(state, whole(state))));
    }
  });
});
