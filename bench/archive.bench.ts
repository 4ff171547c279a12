// Whole export and re-import of the generated notebook (10,000 notes) with 500 images, in Node over
// fake-indexeddb, beside a bare writeZip of the same members. Prints time and memory; asserts
// nothing. Memory is sampled while each step runs. Node keeps blob bytes outside the JS heap and
// its array-buffer count, and the resident size reuses freed pages, so compare the export's growth
// with the archive's size and with what reading the notebook alone costs, within one run.
// Run: npx tsx bench/archive.bench.ts
import "fake-indexeddb/auto";
import { setFlagsFromString } from "node:v8";
import { runInNewContext } from "node:vm";
import { exportAll, importFiles, readZip, writeZip, type ZipEntry } from "../core/index";
import { sha256Hex } from "../core/store/ids";
import type { BlobRecord, Note } from "../core/model/records";
import { Repo } from "../core/store/repo";
import { openDatabase } from "../core/store/schema";
import { generateNotebook, seededRandom } from "./fixtures/notebook";

const IMAGES = 500;
const IMAGE_MIN_BYTES = 20_000;
const IMAGE_MAX_BYTES = 400_000;
const SAMPLE_MS = 20;
const MB = 1024 * 1024;

// A garbage collection on demand, without a command-line flag, so `make bench` measures the same.
setFlagsFromString("--expose-gc");
const gc = runInNewContext("gc") as () => void;

/**
 * Runs `fn`, sampling memory meanwhile; its time and the peak growth over the start. With
 * `retained` every sample collects garbage first, so the peak is what the step holds on to
 * (slower: its time is not reported).
 */
async function measured<T>(
  fn: () => Promise<T>,
  retained = false,
): Promise<{ value: T; ms: number; rss: number; heap: number }> {
  // Blob bytes are freed by a finaliser after collection: give it a turn before taking the base.
  gc();
  await new Promise((resolve) => setTimeout(resolve, 100));
  gc();
  const base = process.memoryUsage();
  let rss = 0;
  let heap = 0;
  const sample = () => {
    if (retained) gc();
    const m = process.memoryUsage();
    rss = Math.max(rss, m.rss - base.rss);
    heap = Math.max(heap, m.heapUsed + m.arrayBuffers - base.heapUsed - base.arrayBuffers);
  };
  const timer = setInterval(sample, SAMPLE_MS);
  const start = performance.now();
  const value = await fn();
  const ms = performance.now() - start;
  sample();
  clearInterval(timer);
  return { value, ms, rss, heap };
}

function line(name: string, r: { ms: number; rss: number; heap: number }, retained = false): void {
  const time = retained ? "retained".padStart(10) : `${r.ms.toFixed(0).padStart(7)} ms`;
  console.log(
    `${name.padEnd(52)} ${time}   peak rss +${(r.rss / MB).toFixed(0).padStart(4)} MB   peak heap+buffers +${(r.heap / MB).toFixed(0).padStart(4)} MB`,
  );
}

async function main(): Promise<void> {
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
  const withImages: Note[] = notes.map((n) => n);
  blobs.forEach((b, i) => {
    const at = notes.indexOf(live[Math.floor(rnd() * live.length)]);
    const n = withImages[at];
    withImages[at] = {
      ...n,
      images: [
        ...n.images,
        { id: `img${i}`, hash: b.hash, w: 100, h: 100, sort: n.images.length, createdAt: n.createdAt },
      ],
    };
  });
  const db = await openDatabase("bench-archive-src");
  const tx = db.transaction(["notes", "folders", "blobs"], "readwrite");
  await Promise.all([
    ...withImages.map((n) => tx.objectStore("notes").put(n)),
    ...folders.map((f) => tx.objectStore("folders").put(f)),
    ...blobs.map((b) => tx.objectStore("blobs").put(b)),
  ]);
  await tx.done;
  const imageBytes = blobs.reduce((s, b) => s + b.size, 0);
  console.log(
    `notebook: ${live.length} live notes of ${notes.length}, ${folders.length} folders, ${IMAGES} images (${(imageBytes / MB).toFixed(0)} MB)`,
  );

  const repo = new Repo(db);
  line("loadAll alone (what exportAll reads)", await measured(() => repo.loadAll()));
  const exported = await measured(() => exportAll({ repo, flush: async () => {} }));
  const archive = exported.value.blob;
  line(`exportAll (${(archive.size / MB).toFixed(0)} MB archive)`, exported);
  line("exportAll, memory held", await measured(() => exportAll({ repo, flush: async () => {} }), true), true);

  const members = await readZip(new Uint8Array(await archive.arrayBuffer()));
  const entries: ZipEntry[] = members.map((m) => ({ path: m.path, data: m.data, mtime: 0 }));
  const bare = await measured(async () => writeZip(entries));
  line("bare writeZip of the same members", bare);
  line("bare writeZip, memory held", await measured(async () => writeZip(entries), true), true);
  // For contrast: members gathered as arrays first and joined at the end hold the bytes twice.
  const gathered = async () => writeZip(entries.map((e) => ({ ...e, data: e.data.slice() })));
  line("members gathered, then writeZip, memory held", await measured(gathered, true), true);
  console.log(`ratio export / bare writeZip: ${(exported.ms / bare.ms).toFixed(1)}`);

  const dst = new Repo(await openDatabase("bench-archive-dst"));
  const file = { name: exported.value.name, arrayBuffer: () => archive.arrayBuffer() };
  const imported = await measured(() => importFiles({ repo: dst }, [file]));
  line(
    `importFiles (${imported.value.notes} notes, ${imported.value.folders} folders, ${imported.value.images} images)`,
    imported,
  );
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
