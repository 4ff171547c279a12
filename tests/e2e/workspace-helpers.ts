// Shared steps of the workspace browser tests. Notebooks are seeded straight into the page's
// database and then loaded by a reload, the way a returning user's notebook is.
import { expect, type Page } from "@playwright/test";

export interface SeedNote {
  readonly id?: string;
  readonly title?: string;
  readonly content: string;
  readonly folder?: string;
  readonly pinned?: boolean;
  readonly deletedAt?: number | null;
  readonly diaryDate?: string | null;
  /** Minutes ago it was last changed; spreads notes over time. */
  readonly age?: number;
}

export interface SeedFolder {
  readonly id: string;
  readonly name: string;
  readonly parentId?: string | null;
}

/**
 * Waits until the whole notebook is in the state: a start may first draw the notes the last
 * one kept for its first screen, and a test acts on what is stored now.
 */
export async function notebookLoaded(page: Page): Promise<void> {
  await expect(page.locator(".app")).toBeVisible();
  await expect(page.locator(".list-pane[aria-busy]")).toHaveCount(0);
}

/** Opens the workspace and waits for the frame and the whole notebook. */
export async function openWorkspace(page: Page, hash = ""): Promise<void> {
  await page.goto(`/${hash}`);
  await notebookLoaded(page);
}

/** Writes notes and folders into the database the workspace created, then reloads. */
export async function seed(page: Page, notes: readonly SeedNote[], folders: readonly SeedFolder[] = []): Promise<void> {
  await page.evaluate(
    async ({ notes, folders }) => {
      const db = await new Promise<IDBDatabase>((resolve, reject) => {
        const r = indexedDB.open("tamblor", 1);
        r.onsuccess = () => resolve(r.result);
        r.onerror = () => reject(r.error);
      });
      const tx = db.transaction(["notes", "folders"], "readwrite");
      const now = Date.now();
      for (const f of folders) {
        tx.objectStore("folders").put({
          id: f.id,
          parentId: f.parentId ?? null,
          name: f.name,
          createdAt: now,
          updatedAt: now,
          deletedAt: null,
        });
      }
      notes.forEach((n, i) => {
        const tags = [
          ...new Set(
            [...n.content.matchAll(/(?<![\w/#&])#([\p{L}\p{N}_][\p{L}\p{N}_\-/]*)/gu)].map((m) => m[1].toLowerCase()),
          ),
        ];
        const t = now - (n.age ?? i) * 60_000;
        tx.objectStore("notes").put({
          id: n.id ?? crypto.randomUUID(),
          folderId: n.folder ?? null,
          title: n.title ?? "",
          content: n.content,
          pinned: n.pinned ?? false,
          createdAt: t,
          updatedAt: t,
          deletedAt: n.deletedAt ?? null,
          diaryDate: n.diaryDate ?? null,
          mood: 0,
          remindAt: null,
          images: [],
          tags,
          chars: n.content.length,
        });
      });
      await new Promise<void>((resolve, reject) => {
        tx.oncomplete = () => resolve();
        tx.onerror = () => reject(tx.error);
      });
      db.close();
    },
    { notes, folders },
  );
  await page.reload();
  await notebookLoaded(page);
}

/** Writes records straight into one store of the page's database (no reload). */
export async function putRecords(page: Page, store: string, records: readonly object[]): Promise<void> {
  await page.evaluate(
    async ({ store, records }) => {
      const db = await new Promise<IDBDatabase>((resolve, reject) => {
        const r = indexedDB.open("tamblor", 1);
        r.onsuccess = () => resolve(r.result);
        r.onerror = () => reject(r.error);
      });
      const tx = db.transaction(store, "readwrite");
      for (const record of records) tx.objectStore(store).put(record);
      await new Promise<void>((resolve, reject) => {
        tx.oncomplete = () => resolve();
        tx.onerror = () => reject(tx.error);
      });
      db.close();
    },
    { store, records },
  );
}

/** The titles of the note cards currently drawn, in order. */
export function cardTitles(page: Page) {
  return page.locator(".list-region .card .card-title-text");
}

/** A sidebar row by its label. */
export function sideRow(page: Page, label: string) {
  return page.locator(".sidebar").getByRole("button", { name: new RegExp(`^${label}`) });
}

export const SHOT_DIR = process.env.TB_SHOTS ?? "/tmp/tb-shots";

/** A note's stored text, read from the database. */
export function noteContent(page: Page, id: string): Promise<string | null> {
  return page.evaluate(
    (id) =>
      new Promise<string | null>((resolve, reject) => {
        const r = indexedDB.open("tamblor", 1);
        r.onerror = () => reject(r.error);
        r.onsuccess = () => {
          const get = r.result.transaction("notes").objectStore("notes").get(id);
          get.onsuccess = () => {
            r.result.close();
            resolve((get.result as { content: string } | undefined)?.content ?? null);
          };
          get.onerror = () => reject(get.error);
        };
      }),
    id,
  );
}

/** Waits until the running window has kept its first screen of `scope` in a notebook of `all` notes. */
export async function firstScreenKept(page: Page, scope: string, all: number): Promise<void> {
  const kept = () =>
    page.evaluate(
      () =>
        new Promise<{ scope: string; all: number } | null>((resolve, reject) => {
          const r = indexedDB.open("tamblor", 1);
          r.onerror = () => reject(r.error);
          r.onsuccess = () => {
            const get = r.result.transaction("kv").objectStore("kv").get("firstScreen");
            get.onsuccess = () => {
              r.result.close();
              const v = get.result as { lists: { scope: string }[]; counts: { all: number } } | undefined;
              resolve(v ? { scope: v.lists[0].scope, all: v.counts.all } : null);
            };
            get.onerror = () => reject(get.error);
          };
        }),
    );
  await expect.poll(kept, { timeout: 10_000 }).toEqual({ scope, all });
}

/**
 * From the next load on, the whole notebook's read answers only once the returned function is
 * called, so the window stays on its first screen for as long as the test needs.
 */
export async function holdNotebookRead(page: Page): Promise<() => Promise<void>> {
  await page.addInitScript(() => {
    let release = () => {};
    const released = new Promise<void>((resolve) => (release = resolve));
    (window as unknown as { __tbReleaseNotebook: () => void }).__tbReleaseNotebook = release;
    const getAll = IDBObjectStore.prototype.getAll;
    IDBObjectStore.prototype.getAll = function (this: IDBObjectStore, ...args: Parameters<typeof getAll>) {
      const request = getAll.apply(this, args);
      if (this.name === "notes") {
        const add = request.addEventListener.bind(request);
        request.addEventListener = ((type: string, fn: EventListener, options?: AddEventListenerOptions) =>
          add(type, (e) => void released.then(() => fn.call(request, e)), options)) as typeof request.addEventListener;
      }
      return request;
    };
  });
  return () => page.evaluate(() => (window as unknown as { __tbReleaseNotebook: () => void }).__tbReleaseNotebook());
}
