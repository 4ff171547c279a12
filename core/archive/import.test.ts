import { execFileSync } from "node:child_process";
import { describe, expect, it } from "vitest";
import { fixture } from "../store/test-support";
import type { Note } from "../model/records";
import {
  IMPORT_BATCH_NOTES,
  IMPORT_BATCH_UNITS,
  IMPORT_NOTE_MAX,
  importFiles,
  keepImage,
  type ImagePreparer,
} from "./import";
import { readImportedText } from "./import-text";
import type { ImportFile } from "./import-entries";
import { ZIP_DAMAGED, ZIP_NOT_A_ZIP } from "./zip-format";
import { PYTHON, rawZip, utf8, zipBytes } from "./test-support";

const file = (name: string, bytes: Uint8Array | string, lastModified?: number): ImportFile => {
  const data = typeof bytes === "string" ? utf8(bytes) : bytes;
  return { name, lastModified, arrayBuffer: async () => data.slice().buffer };
};
const found = (name: string) => (name === "pic.png" || name === "照片 1.png" ? name : undefined);

describe("readImportedText", () => {
  it.each([
    [
      "a level-1 heading becomes the title, with the blank line after it",
      "\n\n#  周报  ##\n\n正文",
      "周报",
      "正文\n",
      [],
    ],
    ["a level-2 heading is no title", "## 小节\n正文", null, "## 小节\n正文\n", []],
    ["a heading of only # marks is no title", "# ##\n正文", null, "# ##\n正文\n", []],
    [
      "a front matter title keeps the heading in the body",
      "---\ntitle: 标题\n---\n# 周报\n正文",
      "标题",
      "# 周报\n正文\n",
      [],
    ],
    ["CRLF and trailing blank lines are tidied", "a\r\nb\r\n\r\n\r\n\r\n", null, "a\nb\n", []],
    [
      "image lines of the archive's images are taken, twice if named twice",
      "a\n  ![x](../img/pic.png)\t\n![](pic.png)\nb",
      null,
      "a\n\n\nb\n",
      ["pic.png", "pic.png"],
    ],
    ["a percent-encoded target is decoded", "![](%E7%85%A7%E7%89%87%201.png)", null, "", ["照片 1.png"]],
    ["a bad percent-encoding is looked up as it is", "![](pic%zz.png)", null, "![](pic%zz.png)\n", []],
    [
      "web addresses, unknown images and images inside a line stay",
      "![](https://x/pic.png)\n![](none.png)\nsee ![](pic.png)",
      null,
      "![](https://x/pic.png)\n![](none.png)\nsee ![](pic.png)\n",
      [],
    ],
    ["a blank body becomes empty", " \n\t\n", null, "", []],
  ])("%s", (_, input, title, body, images) => {
    const got = readImportedText(input, found);
    expect([got.title, got.body, got.images]).toEqual([title, body, images]);
  });
});

// A Markdown folder tree zipped by another tool: a root directory, nested folders, CRLF, a BOM,
// relative image links, a name in GBK without the UTF-8 flag, hidden files and a directory member.
const FOREIGN_TREE = `
import sys, zipfile
class GbkInfo(zipfile.ZipInfo):
    def _encodeFilenameFlags(self):
        return self.filename.encode("gbk"), self.flag_bits
with zipfile.ZipFile(sys.stdout.buffer, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr(zipfile.ZipInfo("我的笔记/"), b"")
    z.writestr("我的笔记/工作/项目/计划.md", "\\ufeff# 计划\\r\\n\\r\\n第一步\\r\\n![截图](../../图片/照片%201.png)\\r\\n".encode())
    z.writestr("我的笔记/工作/无标题.txt", "没有标题的文字".encode())
    z.writestr("我的笔记/图片/照片 1.png", bytes([137, 80, 78, 71, 1, 2, 3]))
    z.writestr(GbkInfo("我的笔记/旧的/中文名.md"), "旧工具写的".encode())
    z.writestr("我的笔记/attachments/附件里的.md", "落在上一层".encode())
    z.writestr("我的笔记/.DS_Store.md", b"hidden")
    z.writestr("__MACOSX/我的笔记/._计划.md", b"\\x00\\x05")
    z.writestr("我的笔记/空的.md", b"  \\r\\n")
`;

type Placed = { path: string; title: string; content: string; images: number };

/** Every live note with its folder path, for comparisons that do not depend on ids. */
async function placed(repo: Awaited<ReturnType<typeof fixture>>["repo"]): Promise<Placed[]> {
  const { notes, folders } = await repo.loadAll();
  const byId = new Map(folders.map((f) => [f.id, f]));
  const pathOf = (id: string | null): string => {
    const f = id === null ? undefined : byId.get(id);
    return f ? [pathOf(f.parentId), f.name].filter(Boolean).join("/") : "";
  };
  return notes
    .map((n: Note) => ({ path: pathOf(n.folderId), title: n.title, content: n.content, images: n.images.length }))
    .sort(byPlace);
}

function byPlace(a: Placed, b: Placed): number {
  return a.path + "\0" + a.title < b.path + "\0" + b.title ? -1 : 1;
}

describe("importFiles", () => {
  it("imports a folder tree zipped by another tool under the current folder", async () => {
    const { repo } = await fixture();
    const target = await repo.createFolder("收件箱", null);
    const zip = new Uint8Array(execFileSync(PYTHON, ["-c", FOREIGN_TREE]));
    const progress: [number, number][] = [];
    const report = await importFiles({ repo, targetFolderId: target!.id }, [file("tree.zip", zip)], (d, t) =>
      progress.push([d, t]),
    );
    expect(report).toEqual({ notes: 4, folders: 3, images: 1, skipped: ["我的笔记/空的.md：是空的"] });
    expect(progress).toEqual([
      [0, 5],
      [1, 5],
      [2, 5],
      [3, 5],
      [4, 5],
      [5, 5],
    ]);
    expect(await placed(repo)).toEqual(
      [
        { path: "收件箱", title: "附件里的", content: "落在上一层\n", images: 0 },
        { path: "收件箱/工作", title: "无标题", content: "没有标题的文字\n", images: 0 },
        { path: "收件箱/工作/项目", title: "计划", content: "第一步\n", images: 1 },
        { path: "收件箱/旧的", title: "中文名", content: "旧工具写的\n", images: 0 },
      ].sort(byPlace),
    );
    const withImage = (await repo.loadAll()).notes.find((n) => n.title === "计划")!;
    const stored = (await repo.getBlob(withImage.images[0].hash))!;
    expect([stored.mime, [...stored.data]]).toEqual(["image/png", [137, 80, 78, 71, 1, 2, 3]]);
    // Its own bytes, not a view of the whole archive that would be stored along with it.
    expect(stored.data.buffer.byteLength).toBe(7);
  });

  it("names every file it refuses, and imports the rest", async () => {
    const { repo } = await fixture();
    const refuse: ImagePreparer = async (f) => {
      if (f.size === 1) throw new Error("坏图");
      return keepImage(f);
    };
    const images = await zipBytes([
      { path: "n.md", data: utf8("![](bad.png)\n![](good.gif)\n") },
      { path: "bad.png", data: Uint8Array.from([1]) },
      { path: "good.gif", data: Uint8Array.from([1, 2]) },
    ]);
    const failing: ImportFile = { name: "broken.md", arrayBuffer: () => Promise.reject("no") };
    // What the platform says in its own words reaches the user as a sentence of ours.
    const unreadable: ImportFile = {
      name: "gone.txt",
      arrayBuffer: () => Promise.reject(new DOMException("The requested file could not be read", "NotReadableError")),
    };
    const badDeflate = rawZip([{ name: utf8("a.md"), data: Uint8Array.from([0xff, 0xff, 0xff, 0xff]), method: 8 }]);
    const report = await importFiles({ repo, prepareImage: refuse }, [
      file("notes.pdf", "x"),
      file("damaged.zip", "not a zip"),
      failing,
      unreadable,
      file("inflate.zip", badDeflate),
      file("long.txt", "字".repeat(300_001)),
      file("ok.markdown", "fine", Date.UTC(2020, 0, 1)),
      file("IMAGES.ZIP", images),
    ]);
    expect(report).toEqual({
      notes: 2,
      folders: 0,
      images: 1,
      skipped: [
        "notes.pdf：不支持的文件类型",
        `damaged.zip：${ZIP_NOT_A_ZIP}`,
        "broken.md：读取失败",
        "gone.txt：读取失败",
        `inflate.zip：${ZIP_DAMAGED}`,
        "long.txt：太长了（超过 30 万字）",
        "n.md 里的图片 bad.png 处理不了",
      ],
    });
    const ok = (await repo.loadAll()).notes.find((n) => n.title === "ok")!;
    // Without front matter the file's own time is the note's.
    expect([ok.createdAt, ok.updatedAt, ok.content]).toEqual([Date.UTC(2020, 0, 1), Date.UTC(2020, 0, 1), "fine\n"]);
  });

  it("recreates each root as a folder when several exports come at once, and creates everything again on a second import", async () => {
    const { repo } = await fixture();
    const one = await zipBytes([{ path: "导出甲/子/a.md", data: utf8("a") }]);
    const two = await zipBytes([{ path: "导出乙/b.md", data: utf8("b") }]);
    expect(await importFiles({ repo }, [file("1.zip", one), file("2.zip", two)])).toMatchObject({
      notes: 2,
      folders: 3,
    });
    // Alone, the archive's root is dropped; what is below it comes again, as new folders and notes.
    for (let i = 0; i < 2; i++)
      expect(await importFiles({ repo }, [file("1.zip", one)])).toMatchObject({ notes: 1, folders: 1 });
    expect((await placed(repo)).map((p) => `${p.path}:${p.title}`)).toEqual([
      "子:a",
      "子:a",
      "导出乙:b",
      "导出甲/子:a",
    ]);
  });

  it("a diary entry without a title stays untitled and outside folders; a file of only an image line is a note", async () => {
    const { repo } = await fixture();
    const zip = await zipBytes([
      {
        path: "根/日记/2024-05-01.md",
        data: utf8(
          "---\ncreated: 2024-05-01T08:30:00.000Z\nupdated: 2024-05-01T09:00:00.000Z\nmood: 3\ndiary: 2024-05-01\n---\n今天\n",
        ),
      },
      { path: "根/attachments/p.png", data: Uint8Array.from([1]) },
      { path: "根/图.md", data: utf8("![](attachments/p.png)\n") },
    ]);
    const report = await importFiles({ repo }, [file("e.zip", zip)]);
    expect(report).toMatchObject({ notes: 2, folders: 0, images: 1, skipped: [] });
    const { notes } = await repo.loadAll();
    const diary = notes.find((n) => n.diaryDate)!;
    expect([diary.title, diary.folderId, diary.mood, diary.content, diary.createdAt]).toEqual([
      "",
      null,
      3,
      "今天\n",
      Date.UTC(2024, 4, 1, 8, 30),
    ]);
    const pic = notes.find((n) => n.title === "图")!;
    expect([pic.content, pic.images.length]).toEqual(["", 1]);
    // A stored member is a view into the archive; the blob must hold its own bytes, not the archive's buffer.
    const stored = (await repo.getBlob(pic.images[0].hash))!;
    expect([stored.size, stored.data.byteLength, stored.data.buffer.byteLength]).toEqual([1, 1, 1]);
  });

  it("writes the notes in batches with one change event each, by count and by amount of text, and reports each step", async () => {
    const long = "长".repeat(IMPORT_NOTE_MAX - 1);
    const longPerBatch = Math.ceil(IMPORT_BATCH_UNITS / (long.length + 1));
    for (const [label, count, body, batches, dirs] of [
      ["many short notes", IMPORT_BATCH_NOTES * 2 + 1, "短", 3, 0],
      ["many short notes in folders, some made in a later batch", IMPORT_BATCH_NOTES * 2 + 1, "短", 3, 600],
      ["long notes", longPerBatch + 1, long, 2, 0],
    ] as const) {
      const { repo, events } = await fixture();
      const path = (i: number) => (dirs === 0 ? `n${i}.md` : `d${i % dirs}/子/n${i}.md`);
      const zip = await zipBytes(Array.from({ length: count }, (_, i) => ({ path: path(i), data: utf8(body) })));
      const steps: number[] = [];
      const report = await importFiles({ repo }, [file("a.zip", zip)], (done, total) => {
        expect(total, label).toBe(count);
        steps.push(done);
      });
      expect([report.notes, report.folders], label).toEqual([count, dirs * 2]);
      // Every note is in the folder of its path, whichever batch made the folder.
      if (dirs > 0)
        expect(
          (await placed(repo)).every((p) => p.path === `d${Number(p.title.slice(1)) % dirs}/子`),
          label,
        ).toBe(true);
      expect(steps, label).toEqual([...Array.from({ length: count }, (_, i) => i), count]);
      expect((await repo.loadAll()).notes, label).toHaveLength(count);
      expect(events.length, label).toBe(batches);
      expect(
        events.every((e) => e.notes!.length <= IMPORT_BATCH_NOTES),
        label,
      ).toBe(true);
    }
  });

  it("keeps the notes read before a store failure, attached images with them, and rejects", async () => {
    const { repo } = await fixture();
    const zip = await zipBytes([
      { path: "a.md", data: utf8("![](p.png)\n甲") },
      { path: "b.md", data: utf8("乙") },
      { path: "c.md", data: utf8("![](q.png)\n丙") },
      { path: "p.png", data: Uint8Array.from([1]) },
      { path: "q.png", data: Uint8Array.from([2]) },
    ]);
    const putBlob = repo.putBlob.bind(repo);
    let blobs = 0;
    repo.putBlob = (record) => (++blobs === 2 ? Promise.reject(new Error("磁盘满了")) : putBlob(record));
    await expect(importFiles({ repo }, [file("a.zip", zip)])).rejects.toThrow("磁盘满了");
    const notes = (await repo.loadAll()).notes.map((n) => [n.title, n.images.length]).sort();
    expect(notes).toEqual([
      ["a", 1],
      ["b", 0],
    ]);
  });
});
