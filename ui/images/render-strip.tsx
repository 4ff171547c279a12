import type { ComponentChildren } from "preact";
import { ImageStrip } from "./image-strip";

/** The strip of a stored note, for the editor pane. */
export function renderImageStrip(
  noteId: string,
  readOnly: boolean,
  onFiles: (files: File[]) => void,
): ComponentChildren {
  return <ImageStrip noteId={noteId} readOnly={readOnly} onFiles={onFiles} />;
}
