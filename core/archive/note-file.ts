// One note as an exported Markdown file: front matter, the content, then one image line per
// attached image pointing into the export's "attachments" directory.

import type { BlobRecord, Note } from "../store/records";
import { imageExtension } from "./export-names";
import { frontMatter } from "./front-matter";

export const ATTACHMENTS_DIR = "attachments";

/** An image of a note as exported: its hash and the stored blob it names. */
export interface ExportImage {
  readonly hash: string;
  readonly blob: BlobRecord;
}

/** The path of an image's file below the export's top: "attachments/<hash>.<ext>". */
export function attachmentPath(image: ExportImage): string {
  return `${ATTACHMENTS_DIR}/${image.hash}.${imageExtension(image.blob.mime)}`;
}

/** The Markdown image line for `image`, its link starting with `prefix` ("" or "../" per level). */
export function imageLine(image: ExportImage, prefix: string): string {
  return `![](${prefix}${attachmentPath(image)})`;
}

/** The whole text of a note's exported file. */
export function noteFileText(note: Note, images: readonly ExportImage[], prefix: string): string {
  const head = frontMatter(note) + note.content;
  if (images.length > 0) return `${head}\n\n${images.map((im) => imageLine(im, prefix)).join("\n\n")}\n`;
  return note.content.endsWith("\n") ? head : head + "\n";
}
