// The in-browser half of the export and import benchmark: seeds the generated notebook with
// 500 images into IndexedDB, then times the whole export, a bare writeZip of the same members
// and the re-import into an empty database, sampling the JS heap meanwhile. Driven by
// bench/transfer.bench.ts.
import { exportAll, importFiles, readZip, writeZip, type ZipEntry } from "../../core/archive/index";
import { sha256Hex } from "../../core/store/ids";
import { openDatabase } from "../../core/store/index";
import { Repo } from "../../core/store/repo";
import type { BlobRecord, Note } from "../../core/model/records";
import { generateNotebook, seededRandom } from "../fixtures/notebook";

const IMAGES = 500;
const IMAGE_MIN_BYTES = 20_000;
const IMAGE_MAX_BYTES = 400_000;
const SEED_BATCH = 500;
const SAMPLE_MS = 5;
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
      exportAll(): Promise<Measured>;
      bareWriteZip(): Promise<Measured>;
      importAll(): Promise<Measured>;
    };
    gc?: () => void;
  }
}

const heap = () => (performance as unknown as { memory: { usedJSHeapSize: number } }).memory.usedJSHeapSize;

async function measured(fn: () => Promise<string>): Promise<Measured> {
  window.gc?.();
  await new Promise((r) => setTimeout(r, 50));
  window.gc?.();
  const base = heap();
  let peak = base;
  const timer = setInterval(() => (peak = Math.max(peak, heap())), SAMPLE_MS);
  const start = performance.now();
  const detail = await fn();
  const ms = performance.now() - start;
  peak = Math.max(peak, heap());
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
    const rnd = seededRandom(500);
    const blobs: BlobRecord[] = [];
    for (let i = 0; i < IMAGES; i++) {
      const size = IMAGE_MIN_BYTES + Math.floor(rnd() * (IMAGE_MAX_BYTES - IMAGE_MIN_BYTES));
      const data = new Uint8Array(size);
      for (let j = 0; j < size; j += 4) data[j] = Math.floor(rnd() * 256);
      blobs.push({ hash: await sha256Hex(data), mime: i % 5 === 0 ? "image/png" : "image/jpeg", data, size });
    }
    const live = notes.filter((n) => n.deletedAt === null);
    const withImages: Note[] = [...notes];
    blobs.forEach((b, i) => {
      const at = notes.indexOf(live[Math.floor(rnd() * live.length)]);
      const n = withImages[at];
      withImages[at] = { ...n, images: [...n.images, { id: `img${i}`, hash: b.hash, w: 100, h: 100, sort: n.images.length, createdAt: n.createdAt }] };
    });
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
    return `${live.length} live notes of ${notes.length}, ${folders.length} folders, ${IMAGES} images (${mb.toFixed(0)} MB)`;
  },

  async exportAll() {
    const repo = new Repo(await openDatabase(SRC));
    archive = null;
    const r = await measured(async () => {
      const file = await exportAll({ repo, flush: async () => {} });
      archive = file.blob;
      archiveName = file.name;
      return `${file.count} notes, ${(file.blob.size / 1048576).toFixed(0)} MB archive`;
    });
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

  async importAll() {
    members = [];
    await deleteDb(DST);
    const repo = new Repo(await openDatabase(DST));
    const file = { name: archiveName, arrayBuffer: () => archive!.arrayBuffer() };
    const r = await measured(async () => {
      const report = await importFiles({ repo }, [file]);
      return `${report.notes} notes, ${report.folders} folders, ${report.images} images, ${report.skipped.length} skipped`;
    });
    repo.db.close();
    return r;
  },
};
document.body.dataset.ready = "1";
