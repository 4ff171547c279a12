// `prepareImage`: a picked, pasted or dropped file made ready for storing. The work runs in one
// shared worker where the browser can draw there; otherwise in the page.

import { ImageError, NOT_AN_IMAGE } from "../../core/images/index";
import type { PrepareReply, PrepareRequest } from "./prepare-worker";
import PrepareWorker from "./prepare-worker?worker";
import { redraw, type PreparedImage } from "./redraw";

export type { PreparedImage } from "./redraw";

let worker: Worker | null = null;
let nextId = 1;
const waiting = new Map<number, (reply: PrepareReply) => void>();

function prepareWorker(): Worker | null {
  if (typeof Worker === "undefined" || typeof OffscreenCanvas === "undefined") return null;
  if (!worker) {
    worker = new PrepareWorker();
    worker.onmessage = (e: MessageEvent<PrepareReply>) => {
      const settle = waiting.get(e.data.id);
      waiting.delete(e.data.id);
      settle?.(e.data);
    };
  }
  return worker;
}

function inWorker(w: Worker, file: Blob): Promise<PreparedImage> {
  const id = nextId++;
  return new Promise((resolve, reject) => {
    waiting.set(id, (reply) => {
      if (reply.ok) resolve({ file: reply.file, hash: reply.hash, w: reply.w, h: reply.h });
      else reject(reply.code ? new ImageError(reply.code, reply.message) : new Error(reply.message));
    });
    w.postMessage({ id, file } satisfies PrepareRequest);
  });
}

/** Prepares one picture file; fails with an `ImageError`. */
export async function prepareImage(file: Blob): Promise<PreparedImage> {
  if (!file.type.startsWith("image/")) throw new ImageError("unsupported", NOT_AN_IMAGE);
  const w = prepareWorker();
  return w ? inWorker(w, file) : redraw(file);
}
