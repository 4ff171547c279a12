// Shared steps of the picture tests: pictures drawn in the page (so no binary fixtures), a note
// to attach them to, and reads of what the page's database holds.
import { createHash } from "node:crypto";
import { expect, type Page } from "@playwright/test";

/** A 1×1 GIF, the smallest there is; a GIF encoder is not something canvases offer. */
export const TINY_GIF = "R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==";

export interface Drawn {
  readonly name: string;
  readonly type: string;
  readonly w: number;
  readonly h: number;
  /** "noise" makes a file that compresses badly, so a photo-sized one is megabytes. */
  readonly fill?: "plain" | "noise";
  readonly quality?: number;
}

export interface FileSpec {
  readonly name: string;
  readonly type: string;
  readonly base64: string;
}

/** Draws pictures in the page and hands back their bytes. */
export async function drawFiles(page: Page, specs: readonly Drawn[]): Promise<FileSpec[]> {
  return page.evaluate(async (specs) => {
    const out: { name: string; type: string; base64: string }[] = [];
    for (const s of specs) {
      const c = new OffscreenCanvas(s.w, s.h);
      const g = c.getContext("2d")!;
      if (s.fill === "noise") {
        const img = g.createImageData(s.w, s.h);
        const px = new Uint32Array(img.data.buffer);
        let x = 2463534242;
        for (let i = 0; i < px.length; i++) {
          x ^= x << 13;
          x ^= x >>> 17;
          x ^= x << 5;
          px[i] = (x | 0xff000000) >>> 0;
        }
        g.putImageData(img, 0, 0);
      } else {
        g.fillStyle = "#3a7";
        g.fillRect(0, 0, s.w, s.h);
        g.fillStyle = "#e52";
        g.fillRect(0, 0, s.w / 2, s.h / 2);
      }
      const blob = await c.convertToBlob({ type: s.type, quality: s.quality });
      const bytes = new Uint8Array(await blob.arrayBuffer());
      let bin = "";
      for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      out.push({ name: s.name, type: blob.type, base64: btoa(bin) });
    }
    return out;
  }, specs);
}

export function sha256(base64: string): string {
  return createHash("sha256").update(Buffer.from(base64, "base64")).digest("hex");
}

export const asUpload = (f: FileSpec) => ({ name: f.name, mimeType: f.type, buffer: Buffer.from(f.base64, "base64") });

/** Hands files to the page as a paste or a drop on `selector`, with text beside them when given. */
export async function sendFiles(
  page: Page,
  how: "paste" | "drop",
  selector: string,
  files: readonly FileSpec[],
  text?: string,
): Promise<void> {
  await page.evaluate(
    ({ how, selector, files, text }) => {
      const dt = new DataTransfer();
      for (const f of files) {
        const bin = atob(f.base64);
        const bytes = Uint8Array.from(bin, (c) => c.charCodeAt(0));
        dt.items.add(new File([bytes], f.name, { type: f.type }));
      }
      if (text !== undefined) dt.setData("text/plain", text);
      const target = document.querySelector(selector)!;
      const init = { bubbles: true, cancelable: true };
      if (how === "paste") target.dispatchEvent(new ClipboardEvent("paste", { ...init, clipboardData: dt }));
      else {
        target.dispatchEvent(new DragEvent("dragover", { ...init, dataTransfer: dt }));
        target.dispatchEvent(new DragEvent("drop", { ...init, dataTransfer: dt }));
      }
    },
    { how, selector, files, text },
  );
}

export interface StoredImage {
  readonly hash: string;
  readonly w: number;
  readonly h: number;
  readonly sort: number;
  readonly mime: string;
  readonly size: number;
  /** SHA-256 of the stored bytes, computed here, not taken from the record. */
  readonly bytesHash: string;
}

/** The note's pictures in display order, each with its stored blob. */
export async function storedImages(page: Page, noteId: string): Promise<StoredImage[]> {
  return page.evaluate(async (id) => {
    const db = await new Promise<IDBDatabase>((resolve, reject) => {
      const r = indexedDB.open("tamblor", 1);
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
    const read = <T>(store: string, key: string) =>
      new Promise<T>((resolve, reject) => {
        const q = db.transaction(store).objectStore(store).get(key);
        q.onsuccess = () => resolve(q.result as T);
        q.onerror = () => reject(q.error);
      });
    const note = await read<{ images: { hash: string; w: number; h: number; sort: number }[] }>("notes", id);
    const out = [];
    for (const im of [...note.images].sort((a, b) => a.sort - b.sort)) {
      const blob = await read<{ mime: string; size: number; data: Uint8Array } | undefined>("blobs", im.hash);
      const digest = blob
        ? new Uint8Array(await crypto.subtle.digest("SHA-256", blob.data as Uint8Array<ArrayBuffer>))
        : new Uint8Array();
      out.push({
        hash: im.hash,
        w: im.w,
        h: im.h,
        sort: im.sort,
        mime: blob?.mime ?? "",
        size: blob?.size ?? 0,
        bytesHash: [...digest].map((b) => b.toString(16).padStart(2, "0")).join(""),
      });
    }
    db.close();
    return out;
  }, noteId);
}

/** Starts a note with some text and waits until it is stored; returns its id. */
export async function storedNote(page: Page, text = "有图的笔记"): Promise<string> {
  await page.getByRole("button", { name: "新建笔记" }).locator("visible=true").first().click();
  await expect(page.locator(".ed-pane .cm-content")).toBeFocused();
  await page.keyboard.type(text);
  await page.keyboard.press("Control+s");
  await expect(page.locator(".ed-status-text")).toHaveText("已保存");
  await expect(page.locator(".strip")).toBeVisible();
  const id = decodeURIComponent(/\/n\/([^/]+)$/.exec(new URL(page.url()).hash)?.[1] ?? "");
  expect(id).not.toBe("");
  return id;
}

export const toast = (page: Page, text: string) => page.locator(".toast").filter({ hasText: text });

/** Changes a stored note behind the page's back (a reload shows it): fields set, pictures put first. */
export async function patchNote(
  page: Page,
  noteId: string,
  patch: { deletedAt?: number; prependImages?: readonly object[] },
): Promise<void> {
  await page.evaluate(
    async ({ noteId, patch }) => {
      const db = await new Promise<IDBDatabase>((resolve, reject) => {
        const r = indexedDB.open("tamblor", 1);
        r.onsuccess = () => resolve(r.result);
        r.onerror = () => reject(r.error);
      });
      const tx = db.transaction("notes", "readwrite");
      const notes = tx.objectStore("notes");
      const q = notes.get(noteId);
      q.onsuccess = () => {
        const { prependImages, ...fields } = patch;
        notes.put({ ...q.result, ...fields, images: [...(prependImages ?? []), ...q.result.images] });
      };
      await new Promise<void>((resolve, reject) => {
        tx.oncomplete = () => resolve();
        tx.onerror = () => reject(tx.error);
      });
      db.close();
    },
    { noteId, patch },
  );
}
