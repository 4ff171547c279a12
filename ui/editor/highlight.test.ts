import { describe, expect, it } from "vitest";
import { syntaxTree } from "@codemirror/language";
import { EditorState } from "@codemirror/state";
import type { DecorationSet } from "@codemirror/view";
import { highlightAll, highlightAround } from "./highlight";
import { markdownSupport } from "./language";
import { random, randomDoc, randomStep } from "./test-support";

/** Every mark as "from-to class", in set order. */
function listed(set: DecorationSet): string[] {
  const out: string[] = [];
  for (const c = set.iter(); c.value; c.next()) out.push(`${c.from}-${c.to} ${c.value.spec.class}`);
  return out;
}

const whole = (state: EditorState) => [{ from: 0, to: state.doc.length }];

describe("highlighting redrawn around an edit", () => {
  it.each([1, 2, 3, 4, 5, 6, 7, 8])("matches a full build after random edits (seed %i)", (seed) => {
    const next = random(seed);
    let state = EditorState.create({ doc: randomDoc(next, 30), extensions: [markdownSupport()] });
    let marks = highlightAll(state, whole(state));
    for (let step = 0; step < 150; step++) {
      const { tr, changes } = randomStep(state, next);
      marks = highlightAround(marks, tr, whole(tr.state));
      state = tr.state;
      expect(syntaxTree(state).length).toBe(state.doc.length);
      expect(listed(marks), `step ${step}: ${JSON.stringify(changes)}`).toEqual(
        listed(highlightAll(state, whole(state))),
      );
    }
  });
});
