// Opens the viewer on the modal stack; its code comes only when a picture is first opened.

import { ModalStack } from "../toolkit/modal-stack";

export async function openLightbox(noteId: string, index: number): Promise<void> {
  const { Lightbox } = await import("./lightbox");
  await ModalStack.open<void>((close) => <Lightbox noteId={noteId} index={index} onClose={() => close()} />);
}
