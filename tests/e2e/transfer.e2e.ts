// Export and import in Debian's Chromium: the whole export from the data pane, checked by zip
// tools that are not ours; one note from its menu; the export and a folder tree zipped by another
// tool imported into a fresh notebook; the rows and the report under the accessibility scan.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { expect, test, type Download, type Page } from "@playwright/test";
import { expectAccessible } from "./accessibility";
import { asUpload, sha256, storedNote, TINY_GIF, toast } from "./images-helpers";
import { firstScreenKept, holdNotebookRead, notebookLoaded, seed, SHOT_DIR } from "./workspace-helpers";

const PEER = fileURLToPath(new URL("./zip-peer.py", import.meta.url));
const PYTHON = "/usr/bin/python3";
const GIF = { name: "tiny.gif", type: "image/gif", base64: TINY_GIF };
const GIF_HASH = sha256(TINY_GIF);

let work = "";
test.beforeEach(() => {
  work = mkdtempSync(join(tmpdir(), "tb-transfer-"));
});
test.afterEach(() => rmSync(work, { recursive: true, force: true }));

async function openApp(page: Page, hash = "#/all"): Promise<void> {
  await page.goto(`/${hash}`);
  await notebookLoaded(page);
}

/** The settings dialog at its data pane. */
async function openDataRows(page: Page) {
  await page.keyboard.press("Control+,");
  await page.getByRole("tab", { name: "数据" }).click();
  const pane = page.getByRole("dialog", { name: "设置：数据" });
  await expect(pane.getByRole("button", { name: "选择文件" })).toBeVisible();
  return pane;
}

/** The texts the export button shows from now on, read off the page as they change. */
async function watchExportButton(page: Page): Promise<() => Promise<string[]>> {
  await page.evaluate(() => {
    const seen: string[] = [];
    (window as unknown as { __labels: string[] }).__labels = seen;
    const button = document.querySelector(".transfer-export")!;
    new MutationObserver(() => {
      const text = button.textContent ?? "";
      if (seen.at(-1) !== text) seen.push(text);
    }).observe(button, { subtree: true, characterData: true, childList: true });
  });
  return () => page.evaluate(() => (window as unknown as { __labels: string[] }).__labels);
}

async function saved(download: Download, name: string): Promise<string> {
  const path = join(work, name);
  await download.saveAs(path);
  return path;
}

/** What Python's zipfile reads from the archive, after all three peers have tested it. */
function peersRead(archive: string): Record<string, string> {
  execFileSync("unzip", ["-tq", archive]);
  const listed = execFileSync("bsdtar", ["-tf", archive]).toString().trim().split("\n");
  const read = JSON.parse(execFileSync(PYTHON, [PEER, "read", archive]).toString()) as {
    bad: string | null;
    members: Record<string, string>;
  };
  expect(read.bad, "zipfile testzip()").toBeNull();
  expect(listed.sort()).toEqual(Object.keys(read.members).sort());
  return read.members;
}

/** Opens a notebook with no notes in it: the welcome note of a first start is taken out. */
async function emptyNotebook(page: Page): Promise<void> {
  await openApp(page);
  await page.evaluate(async () => {
    const db = await new Promise<IDBDatabase>((resolve, reject) => {
      const r = indexedDB.open("tamblor", 1);
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
    const tx = db.transaction("notes", "readwrite");
    tx.objectStore("notes").clear();
    await new Promise((resolve) => (tx.oncomplete = resolve));
    db.close();
  });
  await page.reload();
  await notebookLoaded(page);
}

/** A notebook of two nested folders, a note in each place and a diary entry; the picture note is added by hand. */
async function seedNotebook(page: Page): Promise<void> {
  await seed(
    page,
    [
      { id: "n-a", title: "周报", content: "这周写完了导出。\n", folder: "f-proj", pinned: true },
      // Loaded in key order, so this one takes the name second.
      { id: "n-b", title: "周报", content: "同名的另一篇\n", folder: "f-proj" },
      { title: "Plan", content: "# 计划\n列出要做的事\n" },
      { content: "雨天，在家读书。\n", diaryDate: "2024-05-01" },
    ],
    [
      { id: "f-work", name: "工作" },
      { id: "f-proj", name: "项目", parentId: "f-work" },
    ],
  );
}

/** A stored note with one picture in folder 项目; returns its id. */
async function pictureNote(page: Page): Promise<string> {
  await openApp(page, "#/folder/f-proj");
  const id = await storedNote(page, "有图的笔记");
  await page.locator(".strip input[type=file]").setInputFiles([asUpload(GIF)]);
  await expect(page.locator(".strip .strip-item img")).toHaveCount(1);
  return id;
}

async function exportAllFrom(page: Page): Promise<{ path: string; labels: string[] }> {
  const pane = await openDataRows(page);
  const labels = await watchExportButton(page);
  const downloading = page.waitForEvent("download");
  await pane.getByRole("button", { name: "导出", exact: true }).click();
  const download = await downloading;
  expect(download.suggestedFilename()).toMatch(/^Tamblor导出 \d{4}-\d{2}-\d{2}\.zip$/);
  await expect(toast(page, "已导出 5 篇笔记")).toBeVisible();
  await expect(pane.getByRole("button", { name: "导出", exact: true })).toBeEnabled();
  return { path: await saved(download, download.suggestedFilename()), labels: await labels() };
}

test("the whole export from the data pane is an archive other zip tools accept, laid out by folders", async ({
  page,
}) => {
  await emptyNotebook(page);
  await seedNotebook(page);
  await pictureNote(page);
  const { path, labels } = await exportAllFrom(page);

  expect(labels[0]).toBe("准备中…");
  expect(labels).toContain("已打包 5/5");
  expect(labels.at(-1)).toBe("导出");
  expect(labels.slice(1, -1).every((l) => /^已打包 \d\/5$/.test(l))).toBe(true);

  const members = peersRead(path);
  const root = Object.keys(members)[0].split("/")[0];
  expect(
    Object.keys(members)
      .map((m) => m.slice(root.length + 1))
      .sort(),
  ).toEqual(
    [
      "Plan.md",
      "attachments/" + GIF_HASH + ".gif",
      "工作/项目/周报.md",
      "工作/项目/周报 (2).md",
      "工作/项目/有图的笔记.md",
      "日记/2024-05-01.md",
    ].sort(),
  );
  expect(members[`${root}/工作/项目/有图的笔记.md`]).toMatch(
    new RegExp(
      `^---\\ncreated: .+Z\\nupdated: .+Z\\n---\\n有图的笔记\\n\\n!\\[\\]\\(\\.\\./\\.\\./attachments/${GIF_HASH}\\.gif\\)\\n$`,
    ),
  );
  expect(members[`${root}/工作/项目/周报.md`]).toMatch(
    /^---\ntitle: "周报"\ncreated: .+\nupdated: .+\npinned: true\n---\n这周写完了导出。\n$/,
  );
  expect(members[`${root}/日记/2024-05-01.md`]).toMatch(/\ndiary: 2024-05-01\n---\n雨天，在家读书。\n$/);
  expect(members[`${root}/attachments/${GIF_HASH}.gif`]).toBe(`sha256:${GIF_HASH}`);
});

test("one note leaves from its menu: Markdown alone, a zip with its picture, and the typed text is in it", async ({
  page,
}) => {
  await emptyNotebook(page);
  await seedNotebook(page);
  const id = await pictureNote(page);
  // Typed and not yet stored: the export must store it first.
  await page.locator(".ed-pane .cm-content").press("End");
  await page.keyboard.type("，刚写的");

  let downloading = page.waitForEvent("download");
  await page.locator(`.card[data-note-id="${id}"]`).click({ button: "right" });
  await page.getByRole("menuitem", { name: "导出为 Markdown" }).click();
  let download = await downloading;
  expect(download.suggestedFilename()).toBe("有图的笔记，刚写的.zip");
  await expect(toast(page, "已导出")).toBeVisible();
  const members = peersRead(await saved(download, "one.zip"));
  expect(Object.keys(members)).toEqual(["有图的笔记，刚写的.md", `attachments/${GIF_HASH}.gif`]);
  expect(members["有图的笔记，刚写的.md"]).toMatch(
    new RegExp(`\\n---\\n有图的笔记，刚写的\\n\\n!\\[\\]\\(attachments/${GIF_HASH}\\.gif\\)\\n$`),
  );

  const plain = page.locator(".card").filter({ hasText: "同名的另一篇" });
  downloading = page.waitForEvent("download");
  await plain.click({ button: "right" });
  await page.getByRole("menuitem", { name: "导出为 Markdown" }).click();
  download = await downloading;
  expect(download.suggestedFilename()).toBe("周报.md"); // a single note has no name to share
  expect(readFileSync(await saved(download, "one.md"), "utf8")).toMatch(
    /^---\ntitle: "周报"\ncreated: .+\nupdated: .+\n---\n同名的另一篇\n$/,
  );
});

test("the palette's 导出全部笔记 saves the whole notebook", async ({ page }) => {
  await emptyNotebook(page);
  await seedNotebook(page);
  await page.locator("body").press("Control+k");
  await page.locator(".dialog.palette input").fill("导出全部");
  await expect(page.locator("#pal-c\\:export")).toHaveAttribute("aria-selected", "true");
  const downloading = page.waitForEvent("download");
  await page.keyboard.press("Enter");
  const members = peersRead(await saved(await downloading, "palette.zip"));
  expect(Object.keys(members)).toHaveLength(4);
  await expect(toast(page, "已导出 4 篇笔记")).toBeVisible();
});

test("an export started while start-up is still reading the notebook waits for all of it", async ({ page }) => {
  await openApp(page);
  const notes = Array.from({ length: 300 }, (_, i) => ({
    id: `n-${String(i).padStart(3, "0")}`,
    title: `笔记 ${i}`,
    content: `第 ${i} 篇\n`,
    age: i + 1,
  }));
  await seed(page, notes);
  await firstScreenKept(page, "#/all", 301);
  const release = await holdNotebookRead(page);
  await page.reload();
  await expect(page.locator(".list-pane[aria-busy]")).toHaveCount(1);
  const pane = await openDataRows(page);
  const downloading = page.waitForEvent("download");
  await pane.getByRole("button", { name: "导出", exact: true }).click();
  await expect(pane.locator(".transfer-export")).toHaveText("准备中…");
  await release();
  const path = await saved(await downloading, "all.zip");
  await expect(toast(page, "已导出 301 篇笔记")).toBeVisible();
  expect(Object.keys(peersRead(path))).toHaveLength(301);
});

interface Stored {
  readonly notes: {
    title: string;
    content: string;
    folder: string;
    pinned: boolean;
    diaryDate: string | null;
    images: string[];
    createdAt: number;
  }[];
}

/** The notebook as stored, folders as paths of names, pictures as hashes of their stored bytes. */
async function storedNotebook(page: Page): Promise<Stored> {
  const raw = await page.evaluate(async () => {
    const db = await new Promise<IDBDatabase>((resolve, reject) => {
      const r = indexedDB.open("tamblor", 1);
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
    const all = <T>(store: string) =>
      new Promise<T[]>((resolve, reject) => {
        const q = db.transaction(store).objectStore(store).getAll();
        q.onsuccess = () => resolve(q.result as T[]);
        q.onerror = () => reject(q.error);
      });
    const notes = await all<{
      id: string;
      title: string;
      content: string;
      folderId: string | null;
      pinned: boolean;
      diaryDate: string | null;
      images: { hash: string }[];
      createdAt: number;
    }>("notes");
    const folders = await all<{ id: string; name: string; parentId: string | null }>("folders");
    db.close();
    return { notes, folders };
  });
  const byId = new Map(raw.folders.map((f) => [f.id, f]));
  const path = (id: string | null): string => {
    const f = id === null ? undefined : byId.get(id);
    return f ? [path(f.parentId), f.name].filter(Boolean).join("/") : "";
  };
  return {
    notes: raw.notes
      .map((n) => ({
        title: n.title,
        content: n.content,
        folder: path(n.folderId),
        pinned: n.pinned,
        diaryDate: n.diaryDate,
        images: n.images.map((i) => i.hash),
        createdAt: n.createdAt,
      }))
      .sort(byPlace),
  };
}

type StoredNote = Stored["notes"][number];
const byPlace = (a: StoredNote, b: StoredNote) =>
  (a.folder + a.title + a.content).localeCompare(b.folder + b.title + b.content);
const sorted = (notes: StoredNote[]) => [...notes].sort(byPlace);

test("the export and a folder tree zipped by another tool come back into a fresh notebook, refusals reported", async ({
  page,
  browser,
}) => {
  await emptyNotebook(page);
  await seedNotebook(page);
  await pictureNote(page);
  const before = await storedNotebook(page);
  const { path: exported } = await exportAllFrom(page);

  // Another program's folder tree: directory members, deflated, CRLF, a byte-order mark, no front matter.
  const foreign = join(work, "tree.zip");
  writeFileSync(
    join(work, "tree.json"),
    JSON.stringify({
      "笔记本/": "",
      "笔记本/读书/": "",
      "笔记本/读书/三体.md": "\ufeff# 三体\r\n\r\n黑暗森林。\r\n![封面](../图/tiny.gif)\r\n",
      "笔记本/随手记.txt": "没有标题的一段话",
      "笔记本/空的.md": "  \n",
      "笔记本/图/tiny.gif": { base64: TINY_GIF },
      "笔记本/._随手记.txt": "隐藏文件",
    }),
  );
  execFileSync(PYTHON, [PEER, "make", foreign, join(work, "tree.json")]);

  const fresh = await browser.newContext();
  const other = await fresh.newPage();
  try {
    await emptyNotebook(other);
    const pane = await openDataRows(other);
    const labels = await watchExportButton(other);
    const file = (path: string) => ({
      name: path.split("/").at(-1)!,
      mimeType: "application/zip",
      buffer: readFileSync(path),
    });
    await pane
      .locator("input[type=file]")
      .setInputFiles([
        file(exported),
        file(foreign),
        { name: "图表.pdf", mimeType: "application/pdf", buffer: Buffer.from("%PDF") },
      ]);
    const report = other.getByRole("dialog", { name: "有 2 项没有导入" });
    await expect(report).toBeVisible();
    await expect(toast(other, "导入了 7 篇笔记，5 个文件夹，2 张图片")).toBeVisible();
    await expect(report).toContainText("图表.pdf：不支持的文件类型");
    await expect(report).toContainText("笔记本/空的.md：是空的");
    const seen = await labels();
    expect(seen[0]).toBe("正在导入…");
    expect(seen).toContain("已导入 8/8");
    await report.getByRole("button", { name: "知道了" }).click();
    await expect(report).toHaveCount(0);

    const after = await storedNotebook(other);
    // Two roots were chosen at once, so each comes back as a folder of its own; the diary's is not one.
    const fromExport = after.notes
      .filter((n) => !n.folder.startsWith("笔记本"))
      .map((n) => ({ ...n, folder: n.folder.replace(/^Tamblor导出 \d{4}-\d{2}-\d{2}\/?/, "") }));
    expect(
      after.notes
        .filter((n) => n.diaryDate === null)
        .every((n) => /^(Tamblor导出 \d{4}-\d{2}-\d{2}|笔记本)/.test(n.folder)),
    ).toBe(true);
    // An untitled note comes back named by its file; texts come back with one closing line break.
    const expected = before.notes.map((n) => ({
      ...n,
      title: n.title || (n.diaryDate ? "" : n.content.split("\n")[0]),
      content: n.content.trimEnd() + "\n",
    }));
    expect(sorted(fromExport)).toEqual(sorted(expected));
    expect(after.notes.filter((n) => n.folder.startsWith("笔记本"))).toEqual([
      expect.objectContaining({ title: "三体", content: "黑暗森林。\n", folder: "笔记本/读书", images: [GIF_HASH] }),
      expect.objectContaining({ title: "随手记", content: "没有标题的一段话\n", folder: "笔记本", images: [] }),
    ]);
  } finally {
    await fresh.close();
  }
});

test("by keyboard alone: the chooser opens from 选择文件, and the notice gives the focus back to it", async ({
  page,
}) => {
  // Asked for before anything else: taking the chooser over reaches the browser with no answer
  // to wait for, and a key pressed right after could open it before that.
  const chooser = page.waitForEvent("filechooser");
  await openApp(page);
  const pane = await openDataRows(page);
  const labels = await watchExportButton(page);
  const choose = pane.getByRole("button", { name: "选择文件" });
  await choose.focus();
  await page.keyboard.press("Enter");
  await (
    await chooser
  ).setFiles([{ name: "表格.xlsx", mimeType: "application/octet-stream", buffer: Buffer.from("x") }]);
  const report = page.getByRole("dialog", { name: "有 1 项没有导入" });
  await expect(report.getByRole("button", { name: "知道了" })).toBeFocused();
  // Nothing in the choice could be imported: no "0/0" count behind the notice.
  expect(await labels()).toEqual(["正在导入…"]);
  await page.keyboard.press("Escape");
  await expect(report).toHaveCount(0);
  await expect(choose).toBeFocused();
});

for (const theme of ["light", "dark"] as const) {
  for (const width of [1400, 420]) {
    test.describe(`${theme}, ${width} px`, () => {
      test.use({ colorScheme: theme, viewport: { width, height: 900 } });

      test("the data rows and the import report pass the accessibility scan", async ({ page }) => {
        await openApp(page);
        const pane = await openDataRows(page);
        await expectAccessible(page, `data rows ${theme} ${width}`);
        await page.screenshot({ path: `${SHOT_DIR}/data-rows-${theme}-${width}.png` });
        await pane
          .locator("input[type=file]")
          .setInputFiles([{ name: "相片.heic", mimeType: "image/heic", buffer: Buffer.from("x") }]);
        const report = page.getByRole("dialog", { name: "有 1 项没有导入" });
        await expect(report).toContainText("相片.heic：不支持的文件类型");
        await expect(toast(page, "导入了 0 篇笔记")).toBeVisible();
        await expectAccessible(page, `import report ${theme} ${width}`);
        await page.screenshot({ path: `${SHOT_DIR}/import-report-${theme}-${width}.png` });
      });
    });
  }
}
