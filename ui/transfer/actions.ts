// The exports and the import as the user starts them: flush the editors, build or read the files
// through the archive core, save through the host, and tell the user how it went.

import {
  EXPORT_NOTHING,
  EXPORTED_ONE,
  exportAll,
  exportedNotes,
  exportFailed,
  exportNote,
  importFailed,
  importFiles,
  importSummary,
  keepImage,
  skipNotice,
  type ArchiveProgress,
  type ExportDeps,
  type ExportFile,
  type ImportFile,
  type Note,
  type Repo,
} from "../../core/index";
import { appStore } from "../app/app-store";
import { editorRegistry } from "../app/editor-registry";
import type { Host } from "../app/host";
import { currentRoute } from "../app/nav";
import { registry } from "../app/registry";
import * as slots from "../app/slots";
import { confirmDialog } from "../toolkit/dialogs";
import { showToast } from "../toolkit/toast";

function exportDeps(repo: Repo): ExportDeps {
  return {
    repo,
    flush: (id) => editorRegistry.flush(id),
    notebook: () => {
      const { notes, folders } = appStore.get();
      return { notes: notes.values(), folders: folders.values() };
    },
  };
}

/**
 * Saves through the host. The desktop host rejects with its own error text (a plain string),
 * which is the message the user should read, so it becomes an error object here.
 */
async function save(host: Host, file: ExportFile): Promise<boolean> {
  try {
    return await host.saveFile(file.blob, file.name);
  } catch (err) {
    throw typeof err === "string" ? new Error(err) : err;
  }
}

function failed(err: unknown): void {
  console.error("导出失败", err);
  showToast.error(exportFailed(err));
}

/** The note menu's export: that note alone, as Markdown or, with pictures, as a zip. */
export async function exportOneNote(repo: Repo, host: Host, note: Note): Promise<void> {
  try {
    const file = await exportNote(exportDeps(repo), note.id);
    if (!file) return;
    if (await save(host, file)) showToast(EXPORTED_ONE, { tone: "success" });
  } catch (err) {
    failed(err);
  }
}

/** The whole notebook as one archive; waits for the notebook while start-up is still reading it. */
export async function exportNotebook(repo: Repo, host: Host, progress?: ArchiveProgress): Promise<void> {
  try {
    await appStore.whenNotebookLoaded();
    const file = await exportAll(exportDeps(repo), progress);
    if (file.count === 0) {
      showToast(EXPORT_NOTHING);
      return;
    }
    if (await save(host, file)) showToast(exportedNotes(file.count), { tone: "success" });
  } catch (err) {
    failed(err);
  }
}

/** Imports chosen files into the current folder, then reports what came in and what did not. */
export async function importChosen(repo: Repo, files: readonly ImportFile[], progress: ArchiveProgress): Promise<void> {
  if (files.length === 0) return;
  try {
    // Folders the import makes may sit under a folder that only the whole notebook holds.
    await appStore.whenNotebookLoaded();
    await editorRegistry.flush();
    const scope = currentRoute().scope;
    const report = await importFiles(
      {
        repo,
        targetFolderId: scope.kind === "folder" ? scope.id : null,
        prepareImage: registry.get(slots.prepareImage) ?? keepImage,
      },
      files,
      progress,
    );
    const summary = importSummary(report);
    showToast(summary.text, { tone: summary.tone });
    const notice = skipNotice(report.skipped);
    if (notice) await confirmDialog({ ...notice, confirm: "知道了", cancel: "关闭" });
  } catch (err) {
    console.error("导入失败", err);
    showToast.error(importFailed(err));
  }
}
