// `prepareImage`: a picked, pasted or dropped file made ready for storing, drawn off the page's
// thread where the browser allows.

import type { PreparedImage } from "../../core/archive/import";
import { ImageError, NOT_AN_IMAGE } from "../../core/images/index";
import { inWorker } from "./worker-client";

/** Prepares one picture file; fails with an `ImageError`. */
export async function prepareImage(file: Blob): Promise<PreparedImage> {
  if (!file.type.startsWith("image/")) throw new ImageError("unsupported", NOT_AN_IMAGE);
  return inWorker("prepare", file);
}
