import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { checkImports } from "./check-imports";

// A small tree that keeps every rule: records at the bottom, text rules over them, state over
// the core, the toolkit over the state, features over both, the entry over the features.
const LAYERED: Record<string, string> = {
  "core/model/records.ts": "export interface Note { id: string }",
  "core/text/titles.ts": 'import type { Note } from "../model/records";\nexport const title = (n: Note) => n.id;',
  "core/index.ts": 'export * from "./text/titles";',
  "ui/app/app-store.ts": 'import { title } from "../../core/index";\nexport const store = { title };',
  "ui/app/index.ts": 'export { store } from "./app-store";',
  "ui/toolkit/menu.tsx": 'import { store } from "../app/index";\nexport const openMenu = () => store;',
  "ui/actions/note-actions.ts": 'import { openMenu } from "../toolkit/menu";\nexport const trash = openMenu;',
  "ui/editor/editor-pane.tsx": [
    'import { store } from "../app";',
    "import {",
    "  openMenu,",
    '} from "../toolkit/menu";',
    'import "./pane.css";',
    '// import { Workspace } from "../workspace/frame";',
    'const accept = "image/*";',
    "export const EditorPane = () => [store, openMenu, accept];",
  ].join("\n"),
  "ui/workspace/frame.tsx": 'import { EditorPane } from "../editor/editor-pane";\nexport const Workspace = EditorPane;',
  "ui/features.ts": 'export { trash } from "./actions/note-actions";',
  "ui/main.tsx": 'import "./features";\nexport const main = () => import("./workspace/frame");',
};

let roots: string[] = [];
afterEach(() => {
  for (const root of roots) rmSync(root, { recursive: true, force: true });
  roots = [];
});

function tree(files: Record<string, string>): string {
  const root = mkdtempSync(join(tmpdir(), "tb-imports-"));
  roots.push(root);
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    writeFileSync(join(root, path), text);
  }
  return root;
}

describe("checkImports", () => {
  it("passes a tree whose folders import only downward", () => {
    expect(checkImports(tree(LAYERED))).toEqual([]);
  });

  it.each<{ name: string; files: Record<string, string>; found: string[] }>([
    {
      name: "the editor and the workspace reaching each other",
      files: { "ui/editor/title.ts": 'import { Workspace } from "../workspace/frame";\nexport const t = Workspace;' },
      found: [
        "circle between ui/editor, ui/workspace: ui/editor/title.ts → ui/workspace/frame.tsx; ui/workspace/frame.tsx → ui/editor/editor-pane.tsx",
      ],
    },
    {
      name: "a circle of types only in the core",
      files: {
        "core/model/records.ts":
          'import type { title } from "../text/titles";\nexport interface Note { id: string; t: typeof title }',
      },
      found: [
        "circle between core/model, core/text: core/model/records.ts → core/text/titles.ts; core/text/titles.ts → core/model/records.ts",
      ],
    },
    {
      name: "a circle round three features, through a re-export",
      files: {
        "ui/sync/chip.tsx": 'export { EditorPane as Chip } from "../editor/editor-pane";',
        "ui/editor/status.ts": 'export { Diary } from "../diary/view";',
        "ui/diary/view.tsx": 'import { Chip } from "../sync/chip";\nexport const Diary = Chip;',
      },
      found: [
        "circle between ui/diary, ui/editor, ui/sync: ui/diary/view.tsx → ui/sync/chip.tsx; ui/editor/status.ts → ui/diary/view.tsx; ui/sync/chip.tsx → ui/editor/editor-pane.tsx",
      ],
    },
    {
      // No circle here: the preview stands on the core alone, so only the layers say it is wrong.
      name: "the state reaching a feature",
      files: {
        "ui/reading/preview.ts": 'import { title } from "../../core/index";\nexport const preview = title;',
        "ui/app/hooks.ts": 'import { preview } from "../reading/preview";\nexport const h = preview;',
      },
      found: ["ui/app/hooks.ts imports upward: ui/reading/preview.ts"],
    },
    {
      name: "the state reaching the toolkit, which stands on it",
      files: { "ui/app/nav.ts": 'import { openMenu } from "../toolkit/menu";\nexport const n = openMenu;' },
      found: [
        "circle between ui/app, ui/toolkit: ui/app/nav.ts → ui/toolkit/menu.tsx; ui/toolkit/menu.tsx → ui/app/index.ts",
        "ui/app/nav.ts imports upward: ui/toolkit/menu.tsx",
      ],
    },
    {
      name: "the core reaching the interface",
      files: { "core/text/tags.ts": 'import { store } from "../../ui/app/app-store";\nexport const t = store;' },
      found: [
        "circle between core, core/text, ui/app: core/index.ts → core/text/titles.ts; core/text/tags.ts → ui/app/app-store.ts; ui/app/app-store.ts → core/index.ts",
        "core/text/tags.ts imports upward: ui/app/app-store.ts",
      ],
    },
    {
      name: "a feature taking another's index",
      files: {
        "ui/workspace/index.ts": 'export { Workspace } from "./frame";',
        "ui/diary/view.tsx": 'import { Workspace } from "../workspace";\nexport const v = Workspace;',
      },
      found: ["ui/diary/view.tsx imports another feature's index: ui/workspace/index.ts"],
    },
    {
      name: "a feature reaching the feature list",
      files: { "ui/palette/palette.tsx": 'import { trash } from "../features";\nexport const p = trash;' },
      found: ["ui/palette/palette.tsx imports upward: ui/features.ts"],
    },
  ])("reports $name", ({ files, found }) => {
    expect(checkImports(tree({ ...LAYERED, ...files }))).toEqual(found);
  });
});
