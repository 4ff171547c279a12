// The worker that draws pictures, so decoding and encoding a large photo never holds up typing.

import { ImageError } from "../../core/images/index";
import { redraw, thumbnail } from "./redraw";

/** What the worker is asked to make of a file. */
export type DrawJob = "prepare" | "thumbnail";

export interface DrawRequest {
  readonly id: number;
  readonly job: DrawJob;
  readonly file: Blob;
}

export type DrawReply =
  | { readonly id: number; readonly ok: true; readonly value: unknown }
  | { readonly id: number; readonly ok: false; readonly code: ImageError["code"] | null; readonly message: string };

const scope = self as unknown as {
  onmessage: ((e: MessageEvent<DrawRequest>) => void) | null;
  postMessage(reply: DrawReply): void;
};

// Every failure becomes a reply, so the page never waits on a job that died here.
async function answer(request: DrawRequest): Promise<void> {
  const { id, job, file } = request;
  try {
    scope.postMessage({ id, ok: true, value: await (job === "prepare" ? redraw(file) : thumbnail(file)) });
  } catch (error) {
    const known = error instanceof ImageError;
    scope.postMessage({ id, ok: false, code: known ? error.code : null, message: known ? error.message : "" });
  }
}

scope.onmessage = (e) => void answer(e.data);
