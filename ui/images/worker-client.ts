// Hands drawing jobs to one shared worker where the browser can draw there, and runs them in the
// page otherwise (or once the worker has failed to load).

import type { PreparedImage } from "../../core/archive/import";
import { ImageError } from "../../core/images/index";
import type { DrawJob, DrawReply, DrawRequest } from "./draw-worker";
import DrawWorker from "./draw-worker?worker";
import { redraw, thumbnail } from "./redraw";

interface Results {
  prepare: PreparedImage;
  thumbnail: Blob;
}

interface Waiting {
  readonly settle: (reply: DrawReply) => void;
  readonly inPage: () => void;
}

const IN_PAGE: { [J in DrawJob]: (file: Blob) => Promise<Results[J]> } = { prepare: redraw, thumbnail };

let worker: Worker | null = null;
// A worker that cannot load (a page served where workers are refused) leaves the work to the page.
let workerFailed = false;
let nextId = 1;
const waiting = new Map<number, Waiting>();

function drawWorker(): Worker | null {
  if (workerFailed || typeof Worker === "undefined" || typeof OffscreenCanvas === "undefined") return null;
  if (!worker) {
    try {
      worker = new DrawWorker();
    } catch {
      workerFailed = true;
      return null;
    }
    worker.onmessage = (e: MessageEvent<DrawReply>) => {
      const w = waiting.get(e.data.id);
      waiting.delete(e.data.id);
      w?.settle(e.data);
    };
    worker.onerror = () => {
      workerFailed = true;
      worker?.terminate();
      worker = null;
      const left = [...waiting.values()];
      waiting.clear();
      for (const w of left) w.inPage();
    };
  }
  return worker;
}

/** Runs one job off the page's thread where it can; fails as the job fails (`ImageError`s intact). */
export function inWorker<J extends DrawJob>(job: J, file: Blob): Promise<Results[J]> {
  const w = drawWorker();
  if (!w) return IN_PAGE[job](file);
  const id = nextId++;
  return new Promise((resolve, reject) => {
    waiting.set(id, {
      // The worker ran the same function as IN_PAGE[job], so the value has its type.
      settle: (reply) =>
        reply.ok
          ? resolve(reply.value as Results[J])
          : reject(reply.code ? new ImageError(reply.code, reply.message) : new Error(reply.message)),
      inPage: () => void IN_PAGE[job](file).then(resolve, reject),
    });
    w.postMessage({ id, job, file } satisfies DrawRequest);
  });
}
