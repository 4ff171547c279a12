// The in-browser half of the export and import benchmark: seeds the generated notebook with
// 500 images into IndexedDB, then times the whole export, a bare writeZip of the same members
// and the re-import into an empty database, sampling the JS heap meanwhile. Driven by
// bench/transfer.bench.ts.
import { exportAll, importFiles, readZip, writeZip, type ZipEntry } from "../../core/archive/index";
import { openDatabase } from "../../core/store/index";
import { Repo } from "../../core/store/repo";
import { BENCH_IMAGES, withBenchImages } from "../fixtures/images";
import { generateNotebook } from "../fixtures/notebook";

const SEED_BATCH = 500;
const SAMPLE_MS = 5;
const RETAINED_SAMPLE_MS = 50;
const SRC = "transfer-bench-src";
const DST = "transfer-bench-dst";

interface Measured {
  ms: number;
  /** Peak of the JS heap over its level at the start, in bytes. */
  heapGrowth: number;
  heapBase: number;
  detail: string;
}

declare global {
  interface Window {
    __transferBench: {
      seed(): Promise<string>;
      exportAll(retained?: boolean): Promise<Measured>;
      importAll(retained?: boolean): Promise<Measured>;
      bareWriteZip(): Promise<Measured>;
    };
    gc?: () => void;
  }
}

const heap = () => (performance as unknown as { memory: { usedJSHeapSize: number } }).memory.usedJSHeapSize;

/**
 * Runs `fn`, sampling the heap at its turns (a stretch without a turn is not sampled inside). With
 * `retained` each sample collects garbage first, so the peak is what the step holds on to rather
 * than what it has let go and the collector has not reclaimed yet.
 */
async function measured(fn: () => Promise<string>, retained = false): Promise<Measured> {
  window.gc?.();
  await new Promise((r) => setTimeout(r, 50));
  window.gc?.();
  const base = heap();
  let peak = base;
  const sample = () => {
    if (retained) window.gc?.();
    peak = Math.max(peak, heap());
  };
  const timer = setInterval(sample, retained ? RETAINED_SAMPLE_MS : SAMPLE_MS);
  const start = performance.now();
  const detail = await fn();
  const ms = performance.now() - start;
  sample();
  clearInterval(timer);
  return { ms, heapGrowth: peak - base, heapBase: base, detail };
}

function deleteDb(name: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const req = indexedDB.deleteDatabase(name);
    req.onsuccess = () => resolve();
    req.onerror = () => reject(req.error);
  });
}

let archive: Blob | null = null;
let archiveName = "";
let members: ZipEntry[] = [];

window.__transferBench = {
  async seed() {
    await deleteDb(SRC);
    await deleteDb(DST);
    const { notes, folders } = generateNotebook();
    const { notes: withImages, blobs } = await withBenchImages(notes);
    const live = notes.filter((n) => n.deletedAt === null);
    const db = await openDatabase(SRC);
    for (let i = 0; i < withImages.length; i += SEED_BATCH) {
      const tx = db.transaction(["notes", "folders", "blobs"], "readwrite");
      for (const n of withImages.slice(i, i + SEED_BATCH)) void tx.objectStore("notes").put(n);
      if (i === 0) {
        for (const f of folders) void tx.objectStore("folders").put(f);
        for (const b of blobs) void tx.objectStore("blobs").put(b);
      }
      await tx.done;
    }
    db.close();
    const mb = blobs.reduce((s, b) => s + b.size, 0) / 1048576;
    return `${live.length} live notes of ${notes.length}, ${folders.length} folders, ${BENCH_IMAGES} images (${mb.toFixed(0)} MB)`;
  },

  async exportAll(retained = false) {
    const repo = new Repo(await openDatabase(SRC));
    archive = null;
    const r = await measured(async () => {
      const file = await exportAll({ repo, flush: async () => {} });
      archive = file.blob;
      archiveName = file.name;
      return `${file.count} notes, ${(file.blob.size / 1048576).toFixed(0)} MB archive`;
    }, retained);
    repo.db.close();
    return r;
  },

  async bareWriteZip() {
    if (members.length === 0) {
      const read = await readZip(new Uint8Array(await archive!.arrayBuffer()));
      // Copies, so the members do not keep the whole archive's buffer alive between runs.
      members = read.map((m) => ({ path: m.path, data: m.data.slice(), mtime: 0 }));
    }
    return measured(async () => `${members.length} members, ${(writeZip(members).size / 1048576).toFixed(0)} MB`);
  },

  async importAll(retained = false) {
    members = [];
    await deleteDb(DST);
    const repo = new Repo(await openDatabase(DST));
    const file = { name: archiveName, arrayBuffer: () => archive!.arrayBuffer() };
    const r = await measured(async () => {
      const report = await importFiles({ repo }, [file]);
      return `${report.notes} notes, ${report.folders} folders, ${report.images} images, ${report.skipped.length} skipped`;
    }, retained);
    repo.db.close();
    return r;
  },
};
document.body.dataset.ready = "1";
