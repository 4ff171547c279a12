// The data pane's two rows: the whole export and the import. They share one busy state, since
// while either runs both buttons wait and the export button tells how far the run has got.

import type { JSX } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { EXPORT_PREPARING, IMPORT_STARTING, importedProgress, packedProgress } from "../../core/index";
import { useAppState } from "../app/hooks";
import { useServices } from "../app/services";
import { Button, SettingsRow } from "../toolkit/controls";
import { focusOnNothing } from "../toolkit/focus";
import { exportNotebook, importChosen } from "./actions";

/** What the file chooser offers: the file types the import reads. */
export const IMPORT_ACCEPT = ".md,.markdown,.txt,.zip,text/markdown,text/plain,application/zip";
const EXPORT_LABEL = "导出";

export function DataRows(): JSX.Element {
  const { repo, host } = useServices();
  // Until start-up has read the whole notebook there may be notes it has not drawn yet.
  const hasNotes = useAppState(
    (s) => s.firstScreen !== null || [...s.notes.values()].some((n) => n.deletedAt === null),
  );
  const [running, setRunning] = useState<string | null>(null);
  const chooser = useRef<HTMLInputElement>(null);
  const chooseButton = useRef<HTMLButtonElement>(null);
  // The button a run started from: it is disabled while the run lasts, which lets the focus go,
  // and the import's notice hands it back to nothing; once enabled again it takes it back.
  const startedFrom = useRef<HTMLElement | null>(null);
  useEffect(() => {
    if (running !== null) return;
    const from = startedFrom.current;
    startedFrom.current = null;
    if (from?.isConnected && focusOnNothing()) from.focus();
  }, [running]);

  const run = async (first: string, work: () => Promise<void>, from: HTMLElement | null) => {
    startedFrom.current = from;
    setRunning(first);
    try {
      await work();
    } finally {
      setRunning(null);
    }
  };
  const startExport = (e: Event) =>
    void run(
      EXPORT_PREPARING,
      () => exportNotebook(repo, host, (done, total) => setRunning(packedProgress(done, total))),
      e.currentTarget as HTMLElement,
    );
  const startImport = (files: File[]) =>
    void run(
      IMPORT_STARTING,
      // With nothing importable among the files there is no count to show: "0/0" would read as stuck.
      () => importChosen(repo, files, (done, total) => total > 0 && setRunning(importedProgress(done, total))),
      chooseButton.current,
    );

  return (
    <>
      <SettingsRow
        title="导出全部笔记"
        description="一个压缩包：每篇笔记是一个 Markdown 文件，文件夹结构和图片都在里面。随时可以用别的软件打开。"
      >
        <Button variant="soft" class="transfer-export" disabled={running !== null || !hasNotes} onClick={startExport}>
          <span aria-live="polite">{running ?? EXPORT_LABEL}</span>
        </Button>
      </SettingsRow>
      <SettingsRow
        title="导入笔记"
        description="支持 .md、.txt 文件，以及本应用导出的压缩包（.zip）。导入的笔记是新增，不会覆盖现有的。"
      >
        <>
          <Button
            variant="soft"
            buttonRef={chooseButton}
            disabled={running !== null}
            onClick={() => chooser.current?.click()}
          >
            选择文件
          </Button>
          <input
            ref={chooser}
            type="file"
            accept={IMPORT_ACCEPT}
            multiple
            hidden
            aria-label="选择要导入的文件"
            onChange={(e) => {
              const input = e.currentTarget;
              const files = [...(input.files ?? [])];
              // Reset, so that choosing the same file again imports it again.
              input.value = "";
              if (files.length > 0) startImport(files);
            }}
          />
        </>
      </SettingsRow>
    </>
  );
}
