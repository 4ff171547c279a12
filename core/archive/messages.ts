// What the interface tells the user about an export or an import: the toasts and the notice of
// skipped files, as texts built from the results.

export const UNKNOWN_ERROR = "未知错误";
export const EXPORT_NOTHING = "还没有笔记可以导出";
export const EXPORTED_ONE = "已导出";
export const EXPORT_PREPARING = "准备中…";
export const IMPORT_STARTING = "正在导入…";
/** Skip lines shown in the notice before the rest is only counted. */
export const SKIP_NOTICE_LINES = 6;

/** The message of an error object, else `fallback`. */
export function errorMessage(err: unknown, fallback: string): string {
  return err instanceof Error ? err.message : fallback;
}

export const exportedNotes = (n: number) => `已导出 ${n} 篇笔记`;
export const exportFailed = (err: unknown) => `导出失败：${errorMessage(err, UNKNOWN_ERROR)}`;
export const importFailed = (err: unknown) => `导入失败：${errorMessage(err, UNKNOWN_ERROR)}`;
export const packedProgress = (done: number, total: number) => `已打包 ${done}/${total}`;
export const importedProgress = (done: number, total: number) => `已导入 ${done}/${total}`;

/** One line of an import's report: what was not imported and why. */
export const skipLine = (path: string, reason: string) => `${path}：${reason}`;
/** The report's line for an image of `path` that could not be prepared. */
export const skipImageLine = (path: string, image: string) => `${path} 里的图片 ${image} 处理不了`;

/** Counts of what an import did, and a line per thing it did not import. */
export interface ImportReport {
  readonly notes: number;
  readonly folders: number;
  readonly images: number;
  readonly skipped: readonly string[];
}

/** The toast after an import and its tone. */
export function importSummary(report: ImportReport): { text: string; tone: "success" | "info" } {
  const parts = [`导入了 ${report.notes} 篇笔记`];
  if (report.folders > 0) parts.push(`${report.folders} 个文件夹`);
  if (report.images > 0) parts.push(`${report.images} 张图片`);
  return { text: parts.join("，"), tone: report.notes > 0 ? "success" : "info" };
}

/** The notice about skipped files, or null when nothing was skipped. */
export function skipNotice(skipped: readonly string[]): { title: string; text: string } | null {
  if (skipped.length === 0) return null;
  const lines = skipped.slice(0, SKIP_NOTICE_LINES);
  if (skipped.length > SKIP_NOTICE_LINES) lines.push(`……还有 ${skipped.length - SKIP_NOTICE_LINES} 项`);
  return { title: `有 ${skipped.length} 项没有导入`, text: lines.join("\n") };
}
