// The editor's key map: the formatting keys first, so that they win over the component's own
// bindings for the same keys (Mod-i, Mod-Shift-k), then search, history and the standard keys.

import { historyKeymap, indentLess, indentMore, standardKeymap } from "@codemirror/commands";
import { searchKeymap } from "@codemirror/search";
import { keymap, type KeyBinding } from "@codemirror/view";
import { insertLink, wrapWith } from "./commands";

/** The bindings of the formatting commands. */
export const formatBindings: readonly KeyBinding[] = [
  { key: "Mod-b", run: (v) => wrapWith(v, "bold") },
  { key: "Mod-i", run: (v) => wrapWith(v, "italic") },
  { key: "Mod-Shift-x", run: (v) => wrapWith(v, "strike") },
  { key: "Mod-e", run: (v) => wrapWith(v, "code") },
  { key: "Mod-Shift-k", run: insertLink },
  { key: "Tab", run: indentMore, shift: indentLess },
];

/** The whole key map of the editor. */
export const editorKeymap = keymap.of([...formatBindings, ...searchKeymap, ...historyKeymap, ...standardKeymap]);
