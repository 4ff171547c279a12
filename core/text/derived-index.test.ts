import { describe, expect, it } from "vitest";
import type { Folder, Note } from "../model/records";
import { countChars, deriveIndex, extractTags, folderSubtree, type DerivedIndex, type FolderNode } from "./index";
import { warmDerived } from "./derived-index";

let clock = 1;
function note(id: string, content: string, extra: Partial<Note> = {}): Note {
  return {
    id,
    folderId: null,
    title: "",
    content,
    pinned: false,
    createdAt: clock++,
    updatedAt: 0,
    deletedAt: null,
    diaryDate: null,
    mood: 0,
    remindAt: null,
    images: [],
    tags: extractTags(content),
    chars: countChars(content),
    ...extra,
  };
}
function folder(id: string, name: string, parentId: string | null = null, extra: Partial<Folder> = {}): Folder {
  return { id, parentId, name, createdAt: clock++, updatedAt: 0, deletedAt: null, ...extra };
}
const mapOf = <T extends { id: string }>(items: T[]) => new Map(items.map((x) => [x.id, x]));
const names = (nodes: readonly FolderNode[]): unknown[] =>
  nodes.map((n) => (n.children.length ? [n.folder.name, names(n.children)] : n.folder.name));
const derive = (notes: Note[], folders: Folder[] = []) => deriveIndex(mapOf(notes), mapOf(folders));

describe("deriveIndex folders", () => {
  it("orders by pinyin, nests, and builds paths and depths", () => {
    const fs = [folder("z", "整理"), folder("g", "工作"), folder("y", "阅读"), folder("g1", "周报", "g")];
    const index = derive([], fs);
    expect(names(index.tree)).toEqual([["工作", ["周报"]], "阅读", "整理"]);
    expect(index.tree[0].children[0].depth).toBe(1);
    expect(index.folderPath.get("g1")).toBe("工作 / 周报");
  });

  it("puts folders with trashed, missing or own parents at the top level", () => {
    const fs = [
      folder("t", "回收", null, { deletedAt: 5 }),
      folder("a", "甲", "t"),
      folder("b", "乙", "missing"),
      folder("c", "丙", "c"),
    ];
    const index = derive([], fs);
    expect(index.tree.map((n) => [n.folder.id, n.depth])).toEqual([
      ["c", 0],
      ["a", 0],
      ["b", 0],
    ]);
    expect(index.trashedFolders.map((f) => f.id)).toEqual(["t"]);
  });

  it("orders folders named alike by creation time and leaves cycles out", () => {
    const fs = [
      folder("x2", "同名"),
      folder("x1", "同名", null, { createdAt: 0 }),
      folder("A", "A", "B"),
      folder("B", "B", "A"),
    ];
    const index = derive([], fs);
    expect(index.tree.map((n) => n.folder.id)).toEqual(["x1", "x2"]);
    expect(index.folderPath.has("A")).toBe(false);
  });

  it("a long parent chain does not overflow", () => {
    const fs = Array.from({ length: 20_000 }, (_, i) => folder(`f${i}`, `f${i}`, i ? `f${i - 1}` : null));
    const index = derive([note("n", "x", { folderId: "f19999" })], fs);
    expect(index.folderTotal.get("f0")).toBe(1);
  });
});

describe("deriveIndex notes", () => {
  const fs = [folder("p", "父"), folder("c", "子", "p"), folder("gone", "旧", null, { deletedAt: 1 })];
  const notes = [
    note("n1", "#a #a #a #a #a\n- [ ] open\n- [x] done", { folderId: "c" }),
    note("n2", "#b #a", { folderId: "p" }),
    note("n3", "in trashed folder", { folderId: "gone" }),
    note("n4", "missing folder", { folderId: "nowhere" }),
    note("d2", "- [ ] diary task #b", { diaryDate: "2024-05-01", folderId: "p", createdAt: 200 }),
    note("d1", "diary", { diaryDate: "2024-05-01", createdAt: 100 }),
    note("t1", "#a\n- [ ] trashed task", { deletedAt: 9, folderId: "p" }),
  ];
  const index = derive(notes, fs);

  it.each<[string, (i: DerivedIndex) => unknown, unknown]>([
    ["live keeps map order", (i) => i.live.map((n) => n.id), ["n1", "n2", "n3", "n4", "d2", "d1"]],
    ["trashed", (i) => i.trashed.map((n) => n.id), ["t1"]],
    ["plain excludes diary", (i) => i.plain.map((n) => n.id), ["n1", "n2", "n3", "n4"]],
    [
      "counts only live folders, never diary",
      (i) => [...i.folderCount],
      [
        ["c", 1],
        ["p", 1],
      ],
    ],
    [
      "totals include children",
      (i) => [...i.folderTotal],
      [
        ["c", 1],
        ["p", 2],
      ],
    ],
    [
      "a note counts once per tag, trashed notes not at all",
      (i) => i.tags,
      [
        { tag: "a", count: 2 },
        { tag: "b", count: 2 },
      ],
    ],
    ["open tasks of live notes, diary included", (i) => i.openTodos, 2],
    ["diary by creation time", (i) => i.diary.get("2024-05-01")?.map((n) => n.id), ["d1", "d2"]],
  ])("%s", (_name, read, expected) => {
    expect(read(index)).toEqual(expected);
  });
});

describe("deriveIndex memo and updates", () => {
  it("returns the same object for the same maps and a new one after a change", () => {
    const notes = mapOf([note("a", "#x")]);
    const folders = mapOf<Folder>([]);
    const first = deriveIndex(notes, folders);
    expect(deriveIndex(notes, folders)).toBe(first);
    const changed = new Map(notes).set("a", note("a", "#y"));
    expect(deriveIndex(changed, folders)).not.toBe(first);
  });

  it("keeps counts equal to a fresh derivation through edits, trashing, removal and re-adding", () => {
    const base = [note("a", "#x #y\n- [ ] 1"), note("b", "#y\n- [ ] 2\n- [ ] 3"), note("c", "#z")];
    const steps: Note[][] = [
      base,
      [note("a", "#y\n- [x] 1"), base[1], base[2]],
      [base[0], { ...base[1], deletedAt: 1 }, base[2]],
      [base[0], base[2]],
      [base[2], note("d", "#x #新\n- [ ] 4"), base[0]],
      base,
    ];
    const folders = new Map<string, Folder>();
    for (const step of steps) {
      const incremental = deriveIndex(mapOf(step), folders);
      deriveIndex(new Map(), new Map()); // reset the memo, then derive from scratch
      const fresh = deriveIndex(mapOf(step), new Map());
      expect([incremental.tags, incremental.openTodos]).toEqual([fresh.tags, fresh.openTodos]);
      deriveIndex(mapOf(step), folders);
    }
  });

  it("counts a tag that a record repeats once, when adding and when taking it away", () => {
    const repeated = { ...note("e", ""), tags: ["x", "x", "y", "x"] };
    const other = note("f", "#x");
    const steps: Array<[Note[], unknown]> = [
      [
        [repeated, other],
        [
          { tag: "x", count: 2 },
          { tag: "y", count: 1 },
        ],
      ],
      [
        [{ ...repeated, tags: ["y", "y"] }, other],
        [
          { tag: "x", count: 1 },
          { tag: "y", count: 1 },
        ],
      ],
      [
        [repeated, other],
        [
          { tag: "x", count: 2 },
          { tag: "y", count: 1 },
        ],
      ],
      [[other], [{ tag: "x", count: 1 }]],
    ];
    deriveIndex(new Map(), new Map());
    for (const [step, tags] of steps) expect(deriveIndex(mapOf(step), new Map()).tags).toEqual(tags);
  });

  it("keeps counts right when the caller changed the previous map in place before copying it", () => {
    const notes = mapOf([note("a", "#x\n- [ ] 1")]);
    deriveIndex(notes, new Map());
    notes.set("a", note("a", "#y"));
    const index = deriveIndex(new Map(notes), new Map());
    expect([index.tags, index.openTodos]).toEqual([[{ tag: "y", count: 1 }], 0]);
  });

  it("counts notes warmed while they were read once, whatever map then arrives", () => {
    const a = note("a", "#x #y\n- [ ] 1");
    const b = note("b", "#y\n- [ ] 2\n- [ ] 3");
    const c = note("c", "#z", { deletedAt: 5 });
    const aEdited = note("a", "#y\n- [x] 1");
    const [x1, y1, y2] = [
      { tag: "x", count: 1 },
      { tag: "y", count: 1 },
      { tag: "y", count: 2 },
    ];
    const cases: Array<{ name: string; shown: Note[]; warmed: Note[][]; arrives: Note[]; counts: unknown }> = [
      { name: "all warmed", shown: [], warmed: [[a], [b, c]], arrives: [a, b, c], counts: [[y2, x1], 3] },
      {
        name: "a slice warmed twice",
        shown: [],
        warmed: [
          [a, b],
          [a, b],
        ],
        arrives: [a, b],
        counts: [[y2, x1], 3],
      },
      { name: "warmed notes not in the map", shown: [], warmed: [[a, b, c]], arrives: [b], counts: [[y1], 2] },
      { name: "an older record warmed", shown: [], warmed: [[a, b]], arrives: [aEdited, b], counts: [[y2], 2] },
      { name: "a newer record warmed", shown: [a], warmed: [[aEdited]], arrives: [a, b], counts: [[y2, x1], 3] },
      {
        name: "shown notes warmed again",
        shown: [a, b],
        warmed: [[a], [c]],
        arrives: [a, b, c],
        counts: [[y2, x1], 3],
      },
    ];
    for (const { name, shown, warmed, arrives, counts } of cases) {
      deriveIndex(new Map(), new Map());
      deriveIndex(mapOf(shown), new Map());
      for (const slice of warmed) warmDerived(slice);
      const index = deriveIndex(mapOf(arrives), new Map());
      expect([name, [index.tags, index.openTodos]]).toEqual([name, counts]);
      // Taking every note away again leaves nothing counted.
      expect([name, deriveIndex(new Map(), new Map()).tags]).toEqual([name, []]);
    }
  });

  it("counts a fresh derivation after a bad record made a call throw", () => {
    const good = mapOf([note("a", "- [ ] 1 #x")]);
    expect(() => deriveIndex(new Map([["bad", null as unknown as Note]]), new Map())).toThrow();
    expect(deriveIndex(good, new Map()).openTodos).toBe(1);
  });
});

describe("folderSubtree", () => {
  const index = derive([], [folder("r", "根"), folder("s", "枝", "r"), folder("l", "叶", "s"), folder("o", "另")]);
  it.each([
    ["r", ["r", "s", "l"]],
    ["s", ["s", "l"]],
    ["o", ["o"]],
    ["nowhere", []],
  ])("%s", (id, ids) => {
    expect([...folderSubtree(index.tree, id)].sort()).toEqual([...ids].sort());
  });
});
