// `attachImages`: each file prepared and its bytes stored, then all of them added to the note at
// once, in the order given; a file that fails is reported and the others go on.

import { FALLBACK_IMAGE_TYPE, imageFailureMessage, type Repo } from "../../core/index";
import type { ImageInput } from "../../core/store/note-changes";
import { prepareImage } from "./prepare";

/** What a batch came to: pictures added, and the message of each that failed. */
export interface AttachOutcome {
  readonly added: number;
  readonly errors: string[];
}

export async function attachImages(repo: Repo, noteId: string, files: readonly Blob[]): Promise<AttachOutcome> {
  const added: ImageInput[] = [];
  const errors: string[] = [];
  for (const file of files) {
    try {
      const image = await prepareImage(file);
      const data = new Uint8Array(await image.file.arrayBuffer());
      await repo.putBlob({
        hash: image.hash,
        mime: image.file.type || FALLBACK_IMAGE_TYPE,
        data,
        size: data.byteLength,
      });
      added.push({ hash: image.hash, w: image.w, h: image.h });
    } catch (error) {
      errors.push(imageFailureMessage(error));
    }
  }
  if (added.length > 0) await repo.addImages(noteId, added);
  return { added: added.length, errors };
}
