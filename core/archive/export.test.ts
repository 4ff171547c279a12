import { describe, expect, it } from "vitest";
import { fixture } from "../store/test-support";
import type { BlobRecord, Folder, Note } from "../model/records";
import { sha256Hex } from "../store/ids";
import { exportAll, exportNote, MARKDOWN_MIME } from "./export";
import { ExportLayout, folderPaths } from "./export-layout";
import { exportBaseName, uniqueFileName } from "./export-names";
import { noteFileText, type ExportImage } from "./note-file";
import { readZip } from "./zip-reader";
import { note, text } from "./test-support";

const folder = (id: string, name: string, parentId: string | null = null, deletedAt: number | null = null): Folder => ({
  id,
  name,
  parentId,
  deletedAt,
  createdAt: 0,
  updatedAt: 0,
});
const FM = "---\ncreated: 2024-05-01T08:30:00.000Z\nupdated: 2024-05-02T09:15:01.007Z\n---\n";
const img = (hash: string, mime: string): ExportImage => ({
  hash,
  blob: { hash, mime, data: new Uint8Array(), size: 0 },
});

describe("names and layout", () => {
  it.each([
    ["a diary entry is named by its day", { diaryDate: "2024-05-01", title: "标题" }, "2024-05-01"],
    ["the title, trimmed and file-safe", { title: "  a/b:c  " }, "a_b_c"],
    ["no title: the first line that is not blank", { content: "\n  \n第一行\n第二行" }, "第一行"],
    ["a heading's # marks and their space go", { title: "## 计划" }, "计划"],
    ["a first line that is a heading", { content: "\n# 周报\n正文" }, "周报"],
    ["neither title nor text", {}, "笔记"],
  ])("exportBaseName: %s", (_, fields, want) => {
    expect(exportBaseName(note(fields as Partial<Note>))).toBe(want);
  });

  it("uniqueFileName numbers collisions in any case, per name set", () => {
    const taken = new Set<string>();
    expect(["周报", "周报", "Plan", "plan", "周报"].map((b) => uniqueFileName(b, "md", taken))).toEqual([
      "周报.md",
      "周报 (2).md",
      "Plan.md",
      "plan (2).md",
      "周报 (3).md",
    ]);
  });

  it("folder paths follow live parents only, outermost first, and end at a cycle", () => {
    const path = folderPaths([
      folder("w", "工作"),
      folder("p", "项目", "w"),
      folder("t", "回收站里", null, 5),
      folder("u", "孤儿", "t"),
      folder("c1", "甲", "c2"),
      folder("c2", "乙", "c1"),
      folder("s", " / : "),
    ]);
    expect([path("p"), path("w"), path("u"), path("t"), path("c1"), path(null), path("missing"), path("s")]).toEqual([
      ["工作", "项目"],
      ["工作"],
      ["孤儿"],
      [],
      ["乙", "甲"],
      [],
      [],
      ["_ _"],
    ]);
    expect(folderPaths([folder("blank", "   ")])("blank")).toEqual(["文件夹"]);
  });

  it("diary entries share one name set with a top-level folder named 日记", () => {
    const layout = new ExportLayout([folder("d", "日记")]);
    const placed = [
      note({ diaryDate: "2024-05-01" }),
      note({ diaryDate: "2024-05-01" }),
      note({ folderId: "d", title: "2024-05-01" }),
    ].map((n) => layout.place(n));
    expect(placed).toEqual([
      { dirs: ["日记"], file: "2024-05-01.md" },
      { dirs: ["日记"], file: "2024-05-01 (2).md" },
      { dirs: ["日记"], file: "2024-05-01 (3).md" },
    ]);
  });
});

describe("noteFileText", () => {
  it.each([
    ["adds a final line break when missing", note({ content: "正文" }), [], "", FM + "正文\n"],
    ["adds none when there is one", note({ content: "正文\n" }), [], "", FM + "正文\n"],
    ["an empty note is the front matter and a line break", note(), [], "", FM + "\n"],
    [
      "image lines by extension of the stored type, after a blank line, with the prefix",
      note({ content: "正文" }),
      [img("aa", "image/png"), img("bb", "image/heic"), img("aa", "image/png")],
      "../../",
      FM + "正文\n\n![](../../attachments/aa.png)\n\n![](../../attachments/bb.jpg)\n\n![](../../attachments/aa.png)\n",
    ],
  ])("%s", (_, n, images, prefix, want) => {
    expect(noteFileText(n, images as ExportImage[], prefix)).toBe(want);
  });
});

async function blob(bytes: number[], mime = "image/png"): Promise<BlobRecord> {
  const data = Uint8Array.from(bytes);
  return { hash: await sha256Hex(data), mime, data, size: data.length };
}

describe("exports over the store", () => {
  it("exportAll lays out folders, diary and attachments, each image once, and reports progress", async () => {
    const { repo } = await fixture();
    const work = await repo.createFolder("工作", null);
    const proj = await repo.createFolder("项目", work!.id);
    const gone = await repo.createFolder("旧的", null);
    await repo.trashFolder(gone!.id);
    const shared = await blob([1, 2, 3]);
    const gif = await blob([4, 5], "image/gif");
    await repo.putBlob(shared);
    await repo.putBlob(gif);
    // Ids fix the store's key order, which decides who gets the plain name.
    const a = await repo.createNote({ id: "a1", folderId: proj!.id, title: "周报", content: "本周" });
    await repo.addImages(a.id, [
      { hash: shared.hash, w: 1, h: 1 },
      { hash: gif.hash, w: 1, h: 1 },
      { hash: "0".repeat(64), w: 1, h: 1 },
    ]);
    const b = await repo.createNote({ id: "b2", folderId: proj!.id, title: "周报", content: "又一篇" });
    await repo.addImages(b.id, [{ hash: shared.hash, w: 1, h: 1 }]);
    await repo.createNote({ id: "c3", diaryDate: "2024-05-01", content: "今天" });
    await repo.createNote({ id: "d4", title: "顶层" });
    const trashed = await repo.createNote({ id: "e5", title: "扔掉的" });
    await repo.trashNotes([trashed.id]);
    const flushed: (string | undefined)[] = [];
    const progress: [number, number][] = [];
    let turns = 0;
    const out = await exportAll(
      {
        repo,
        flush: async (id) => void flushed.push(id),
        today: () => "2024-05-03",
        yieldTurn: async () => void turns++,
      },
      (d, t) => progress.push([d, t]),
    );
    expect(flushed).toEqual([undefined]);
    expect([out.name, out.count, out.blob.type]).toEqual(["Tamblor导出 2024-05-03.zip", 4, "application/zip"]);
    expect(progress).toEqual([
      [1, 4],
      [2, 4],
      [3, 4],
      [4, 4],
    ]);
    expect(turns).toBe(0);
    const members = await readZip(new Uint8Array(await out.blob.arrayBuffer()));
    const root = "Tamblor导出 2024-05-03";
    const paths = members.map((m) => m.path).sort();
    expect(paths).toEqual(
      [
        `${root}/attachments/${gif.hash}.gif`,
        `${root}/attachments/${shared.hash}.png`,
        `${root}/工作/项目/周报 (2).md`,
        `${root}/工作/项目/周报.md`,
        `${root}/日记/2024-05-01.md`,
        `${root}/顶层.md`,
      ].sort(),
    );
    const first = members.find((m) => m.path.endsWith("工作/项目/周报.md"))!;
    expect(text(first.data)).toContain(
      `本周\n\n![](../../attachments/${shared.hash}.png)\n\n![](../../attachments/${gif.hash}.gif)\n`,
    );
    expect([...members.find((m) => m.path.endsWith(".png"))!.data]).toEqual([1, 2, 3]);
  });

  it("exportAll gives the interface a turn after every 50 notes", async () => {
    const { repo } = await fixture();
    for (let i = 0; i < 120; i++) await repo.createNote({ content: `n${i}` });
    let turns = 0;
    await exportAll({ repo, flush: async () => {}, yieldTurn: async () => void turns++ });
    expect(turns).toBe(2);
  });

  it("exportNote flushes that note's editor and gives Markdown, or a zip when it has images; null when gone", async () => {
    const { repo } = await fixture();
    const flushed: (string | undefined)[] = [];
    const deps = { repo, flush: async (id?: string) => void flushed.push(id) };
    const plain = await repo.createNote({ title: "计划", content: "x" });
    const md = (await exportNote(deps, plain.id))!;
    expect([md.name, md.blob.type]).toEqual(["计划.md", MARKDOWN_MIME]);
    expect(await md.blob.text()).toMatch(/^---\ntitle: "计划"\n[^]*---\nx\n$/);
    const pic = await blob([9, 9]);
    await repo.putBlob(pic);
    await repo.addImages(plain.id, [
      { hash: pic.hash, w: 1, h: 1 },
      { hash: pic.hash, w: 1, h: 1 },
    ]);
    const zip = (await exportNote(deps, plain.id))!;
    expect(zip.name).toBe("计划.zip");
    const members = await readZip(new Uint8Array(await zip.blob.arrayBuffer()));
    expect(members.map((m) => m.path)).toEqual(["计划.md", `attachments/${pic.hash}.png`]);
    expect(text(members[0].data)).toMatch(
      new RegExp(`x\\n\\n!\\[\\]\\(attachments/${pic.hash}.png\\)\\n\\n!\\[\\]\\(attachments/${pic.hash}.png\\)\\n$`),
    );
    expect(await exportNote(deps, "missing")).toBeNull();
    expect(flushed).toEqual([plain.id, plain.id, "missing"]);
  });
});
