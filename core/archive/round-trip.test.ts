// A notebook exported whole and imported into an empty one comes back the same: folders, titles,
// texts, times, pins, moods, diary days and images (by hash). Only ids are new.
import { describe, expect, it } from "vitest";
import { fixture } from "../store/test-support";
import type { Repo } from "../store/repo";
import { sha256Hex } from "../store/ids";
import { exportAll } from "./export";
import { importFiles } from "./import";
import { tidyBody } from "./import-text";
import { put, python, run, withTempDir } from "./test-support";

async function addImage(repo: Repo, noteId: string, bytes: number[], mime: string): Promise<string> {
  const data = Uint8Array.from(bytes);
  const hash = await sha256Hex(data);
  await repo.putBlob({ hash, mime, data, size: data.length });
  await repo.addImages(noteId, [{ hash, w: 2, h: 3 }]);
  return hash;
}

/** The notebook without ids: each live note with its folder path, in a stable order. */
async function shape(repo: Repo) {
  const { notes, folders } = await repo.loadAll();
  const byId = new Map(folders.map((f) => [f.id, f]));
  const pathOf = (id: string | null): string => {
    const f = id === null ? undefined : byId.get(id);
    return f && f.deletedAt === null ? `${pathOf(f.parentId)}/${f.name}` : "";
  };
  return {
    folders: folders
      .filter((f) => f.deletedAt === null)
      .map((f) => pathOf(f.id))
      .sort(),
    notes: notes
      .filter((n) => n.deletedAt === null)
      .map((n) => ({
        folder: pathOf(n.folderId),
        title: n.title,
        content: n.content,
        pinned: n.pinned,
        mood: n.mood,
        diary: n.diaryDate,
        createdAt: n.createdAt,
        updatedAt: n.updatedAt,
        tags: n.tags,
        images: [...n.images].sort((a, b) => a.sort - b.sort).map((im) => im.hash),
      }))
      .sort((a, b) => JSON.stringify(a).localeCompare(JSON.stringify(b))),
  };
}

describe("export and import round trip", () => {
  it("gives the same notes, texts, folders and images in an empty notebook", async () => {
    const src = await fixture();
    const repo = src.repo;
    const work = (await repo.createFolder("工作", null))!;
    const proj = (await repo.createFolder("项目 A", work.id))!;
    await repo.createFolder("空文件夹", null);
    const at = (d: number) => Date.UTC(2024, 3, d, 1, 2, 3, 456);
    const plan = await repo.createNote({
      folderId: proj.id,
      title: "计划",
      content: "#工作 第一步\n- [ ] 买菜\n见 [周报](tb://note/abc)\n",
      pinned: true,
      createdAt: at(1),
      updatedAt: at(2),
    });
    await repo.createNote({
      folderId: proj.id,
      title: "计划",
      content: "同名的另一篇",
      createdAt: at(3),
      updatedAt: at(4),
    });
    await repo.createNote({
      folderId: work.id,
      title: '引号 "和" 反斜杠 \\',
      content: "  缩进开头\n\n\n结尾没有换行",
      createdAt: at(5),
      updatedAt: at(6),
    });
    const diary = await repo.createNote({
      diaryDate: "2024-04-07",
      content: "今天很好 😀",
      mood: 5,
      createdAt: at(7),
      updatedAt: at(7),
    });
    await repo.createNote({
      diaryDate: "2024-04-07",
      title: "同一天的第二篇",
      content: "晚上",
      mood: 1,
      createdAt: at(8),
      updatedAt: at(8),
    });
    const top = await repo.createNote({ title: "顶层", content: "", createdAt: at(9), updatedAt: at(9) });
    const shared = await addImage(repo, plan.id, [1, 2, 3], "image/png");
    await addImage(repo, plan.id, [4, 5, 6], "image/jpeg");
    await repo.addImages(diary.id, [{ hash: shared, w: 2, h: 3 }]);
    await addImage(repo, top.id, [7, 8], "image/gif");
    const before = await shape(repo);

    const out = await exportAll({ repo, flush: async () => {}, today: () => "2024-05-01", yieldTurn: async () => {} });
    // The export opens in other zip tools too.
    const bytes = new Uint8Array(await out.blob.arrayBuffer());
    withTempDir((dir) => {
      const file = put(dir, "export.zip", bytes);
      expect(python("import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).testzip())", [file]).trim()).toBe("None");
      expect(run("unzip", ["-t", file]).status).toBe(0);
    });
    const dst = await fixture();
    const report = await importFiles({ repo: dst.repo }, [
      { name: out.name, arrayBuffer: () => out.blob.arrayBuffer() },
    ]);
    expect(report).toEqual({ notes: 6, folders: 2, images: 4, skipped: [] });

    const after = await shape(dst.repo);
    // The empty folder held no note, so nothing brings it back.
    expect(after.folders).toEqual(before.folders.filter((f) => f !== "/空文件夹"));
    // Texts come back with one final line break and no trailing blanks, as every export writes them.
    expect(after.notes).toEqual(
      before.notes
        .map((n) => ({ ...n, content: tidyBody(n.content) }))
        .sort((a, b) => JSON.stringify(a).localeCompare(JSON.stringify(b))),
    );
    for (const hash of after.notes.flatMap((n) => n.images)) expect((await dst.repo.getBlob(hash))?.hash).toBe(hash);
  });

  it("brings back an untitled note that starts with a heading titled by it, and a folder named attachments as its parent", async () => {
    const { repo } = await fixture();
    const keep = (await repo.createFolder("保留", null))!;
    const att = (await repo.createFolder("attachments", keep.id))!;
    await repo.createNote({ folderId: att.id, content: "# 标题\n\n正文" });
    const out = await exportAll({ repo, flush: async () => {}, yieldTurn: async () => {} });
    const dst = await fixture();
    await importFiles({ repo: dst.repo }, [{ name: out.name, arrayBuffer: () => out.blob.arrayBuffer() }]);
    const { notes, folders } = await dst.repo.loadAll();
    expect(folders.map((f) => f.name)).toEqual(["保留"]);
    expect([notes[0].title, notes[0].content, notes[0].folderId]).toEqual(["标题", "正文\n", folders[0].id]);
  });
});
