// The worker that prepares pictures, so decoding and encoding a large photo never holds up typing.

import { ImageError } from "../../core/images/index";
import { redraw } from "./redraw";

export interface PrepareRequest {
  readonly id: number;
  readonly file: Blob;
}

export type PrepareReply =
  | { readonly id: number; readonly ok: true; readonly file: Blob; readonly hash: string; readonly w: number; readonly h: number }
  | { readonly id: number; readonly ok: false; readonly code: ImageError["code"] | null; readonly message: string };

const scope = self as unknown as { onmessage: ((e: MessageEvent<PrepareRequest>) => void) | null; postMessage(reply: PrepareReply): void };

scope.onmessage = async (e) => {
  const { id, file } = e.data;
  try {
    const done = await redraw(file);
    scope.postMessage({ id, ok: true, ...done });
  } catch (error) {
    const known = error instanceof ImageError;
    scope.postMessage({ id, ok: false, code: known ? error.code : null, message: known ? error.message : "" });
  }
};
