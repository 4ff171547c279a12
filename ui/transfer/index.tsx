// Export and import: the note menu's single-note export and the data pane's rows. Both load the
// archive code the first time they are used, so start-up carries none of it.

import type { JSX } from "preact";
import { useEffect, useState } from "preact/hooks";
import type { Note, Repo } from "../../core/index";
import { createHost } from "../app/host";
import type { Contribution } from "../app/registry";
import type { Services } from "../app/services";
import * as slots from "../app/slots";
import { showToast } from "../toolkit/toast";

/** The rows' place in the data pane, after its figures. */
const DATA_ROWS_ORDER = 10;

const LOAD_FAILED = "导出和导入没能载入，请再试一次";

function loadFailed(err: unknown): void {
  console.error("导出和导入没能载入", err);
  showToast.error(LOAD_FAILED);
}

function exportNote(repo: Repo, note: Note): void {
  import("./actions").then((m) => m.exportOneNote(repo, createHost(), note), loadFailed);
}

/** The palette's whole export: no progress to show, the toasts say how it went. */
function exportEverything({ repo, host }: Services): void {
  import("./actions").then((m) => m.exportNotebook(repo, host), loadFailed);
}

type RowsView = () => JSX.Element;
let loaded: RowsView | null = null;

function LazyDataRows(): JSX.Element | null {
  const [View, setView] = useState<RowsView | null>(() => loaded);
  useEffect(() => {
    if (View) return;
    let live = true;
    import("./data-rows").then((m) => {
      loaded = m.DataRows;
      if (live) setView(() => m.DataRows);
    }, loadFailed);
    return () => void (live = false);
  }, []);
  return View ? <View /> : null;
}

export const transferFeature: readonly Contribution[] = [
  slots.exportNote.of(exportNote),
  slots.dataRows.of(LazyDataRows, DATA_ROWS_ORDER),
  slots.paletteCommands.of({
    id: "c:export",
    label: "导出全部笔记",
    hint: "Markdown 压缩包",
    icon: "export",
    run: exportEverything,
  }),
];
