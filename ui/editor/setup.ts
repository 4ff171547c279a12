// The extension list of one note editor, in a fixed order, with the four option slots that the
// pane reconfigures while the editor stays open (the text, cursor and history survive).

import { history } from "@codemirror/commands";
import { Compartment, EditorState, type Extension } from "@codemirror/state";
import { search } from "@codemirror/search";
import { dropCursor, EditorView, placeholder } from "@codemirror/view";
import { cursorBlink } from "./cursor-blink";
import { drawnSelection } from "./drawn-selection";
import { markdownDecorations } from "./decorations";
import { focusDimming, type FocusMode } from "./focus-dimming";
import { markdownHighlighting } from "./highlight";
import { editorKeymap } from "./keymap";
import { markdownSupport } from "./language";
import { selectionMatches } from "./selection-matches";
import { lengthLimit } from "./length-limit";
import { BODY_LABEL, PLACEHOLDER } from "./limits";
import { typewriterScroll } from "./typewriter";

/** The per-editor options, each in its own slot. */
export interface EditorOptions {
  /** The note is in the trash: nothing can be typed. */
  readOnly: boolean;
  spellcheck: boolean;
  focus: FocusMode;
  typewriter: boolean;
}

// Compartments are keys, not state: one set serves every editor of the page.
const slots = {
  readOnly: new Compartment(),
  spellcheck: new Compartment(),
  focus: new Compartment(),
  typewriter: new Compartment(),
};

const slotContent: { [K in keyof EditorOptions]: (value: EditorOptions[K]) => Extension } = {
  readOnly: (on) => [EditorState.readOnly.of(on), EditorView.editable.of(!on)],
  spellcheck: (on) =>
    EditorView.contentAttributes.of({
      spellcheck: on ? "true" : "false",
      autocorrect: on ? "on" : "off",
      autocapitalize: "off",
    }),
  focus: (mode) => focusDimming(mode),
  typewriter: (on) => (on ? typewriterScroll : []),
};

/** The extensions of the four slots for a set of options. */
function optionSlots(options: EditorOptions): Extension[] {
  return (Object.keys(slots) as Array<keyof EditorOptions>).map((k) =>
    slots[k].of((slotContent[k] as (v: unknown) => Extension)(options[k])),
  );
}

/** Effects that move an open editor to new options; only slots whose value changed are touched. */
export function reconfigureOptions(view: EditorView, from: EditorOptions, to: EditorOptions): void {
  const effects = (Object.keys(slots) as Array<keyof EditorOptions>)
    .filter((k) => from[k] !== to[k])
    .map((k) => slots[k].reconfigure((slotContent[k] as (v: unknown) => Extension)(to[k])));
  if (effects.length) view.dispatch({ effects });
}

/** What the editor needs from its surroundings. */
export interface EditorSetup {
  options: EditorOptions;
  /** Tells the user that the length limit refused a change. */
  limitNotice: () => void;
  /** The caller's extensions, appended last. */
  extras?: Extension[];
}

/** The extension list of a note editor. */
export function editorExtensions({ options, limitNotice, extras = [] }: EditorSetup): Extension[] {
  return [
    history(),
    drawnSelection(),
    cursorBlink,
    dropCursor(),
    EditorView.lineWrapping,
    markdownSupport(),
    markdownHighlighting,
    markdownDecorations,
    search({ top: true }),
    selectionMatches,
    placeholder(PLACEHOLDER),
    EditorView.contentAttributes.of({ "aria-placeholder": PLACEHOLDER }),
    lengthLimit(limitNotice),
    editorKeymap,
    EditorView.contentAttributes.of({ "aria-label": BODY_LABEL, role: "textbox", "aria-multiline": "true" }),
    optionSlots(options),
    extras,
  ];
}
