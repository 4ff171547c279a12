import { describe, expect, it, vi } from "vitest";
import type { Note } from "../../core/index";
import { parseRoute, routeHash, RouteStore, scopeForNote, type HistoryPort, type Route, type Scope } from "./route";

describe("parsing fragments", () => {
  it.each<[string, Route]>([
    ["", { scope: { kind: "all" }, note: null }],
    ["#/", { scope: { kind: "all" }, note: null }],
    ["#/folder", { scope: { kind: "all" }, note: null }],
    ["#/tag", { scope: { kind: "all" }, note: null }],
    ["#/whatever/n/x", { scope: { kind: "all" }, note: "x" }],
    ["#/all/n/x", { scope: { kind: "all" }, note: "x" }],
    ["#/diary/n/abc", { scope: { kind: "diary", date: null }, note: "abc" }],
    ["#/diary/2024-13-40", { scope: { kind: "diary", date: "2024-13-40" }, note: null }],
    ["#/diary/2024-1-4", { scope: { kind: "diary", date: null }, note: null }],
    ["#/folder/f%201/n/id", { scope: { kind: "folder", id: "f 1" }, note: "id" }],
    ["#/tag/%E5%B7%A5%E4%BD%9C", { scope: { kind: "tag", tag: "工作" }, note: null }],
    ["#/tag/%E0%A4", { scope: { kind: "tag", tag: "%E0%A4" }, note: null }],
    ["#todo", { scope: { kind: "todo" }, note: null }],
    ["#/trash/n", { scope: { kind: "trash" }, note: null }],
    ["#//trash//n//z", { scope: { kind: "trash" }, note: "z" }],
  ])("%j", (hash, route) => {
    expect(parseRoute(hash)).toEqual(route);
  });

  it.each<Route>([
    { scope: { kind: "folder", id: "a/b c" }, note: "n 1" },
    { scope: { kind: "tag", tag: "读书/笔记" }, note: null },
    { scope: { kind: "diary", date: "2025-02-03" }, note: "x" },
    { scope: { kind: "diary", date: null }, note: null },
    { scope: { kind: "todo" }, note: "t" },
  ])("writes and reads back %j", (route) => {
    expect(parseRoute(routeHash(route))).toEqual(route);
  });
});

function fakeHistory(start = "") {
  const entries: { state: unknown; hash: string }[] = [{ state: null, hash: start }];
  let at = 0;
  let pop: () => void = () => {};
  const port: HistoryPort = {
    hash: () => entries[at].hash,
    state: () => entries[at].state,
    push: (state, hash) => {
      entries.splice(at + 1);
      entries.push({ state, hash });
      at += 1;
    },
    replace: (state, hash) => void (entries[at] = { state, hash }),
    go: (delta) => {
      at += delta;
      pop();
    },
    onPop: (l) => {
      pop = l;
      return () => {};
    },
  };
  return {
    port,
    entries,
    back: () => {
      at -= 1;
      pop();
    },
  };
}

describe("the route store", () => {
  it("pushes with a growing depth, replaces without, and ignores the route already shown", () => {
    const h = fakeHistory();
    const store = new RouteStore(h.port);
    const heard = vi.fn();
    store.subscribe(heard);
    store.navigate({ scope: { kind: "trash" }, note: null });
    store.navigate({ scope: { kind: "trash" }, note: null });
    expect(heard).toHaveBeenCalledTimes(1);
    expect(store.depth).toBe(1);
    store.navigate({ scope: { kind: "trash" }, note: "a" }, true);
    expect(h.entries.map((e) => e.hash)).toEqual(["", "#/trash/n/a"]);
    expect(h.entries[1].state).toEqual({ tb: 1 });
    store.showScope({ kind: "todo" });
    expect(store.depth).toBe(2);
    h.back();
    expect(store.depth).toBe(1);
    expect(store.current()).toEqual({ scope: { kind: "trash" }, note: "a" });
    expect(heard).toHaveBeenCalledTimes(4);
  });

  it("returns the same route object while the fragment is unchanged", () => {
    const store = new RouteStore(fakeHistory("#/todo").port);
    expect(store.current()).toBe(store.current());
  });

  describe("back to the list", () => {
    const list = "#/folder/f";
    it.each<[string, string[], string, string[]]>([
      ["one note opened from the list goes back to it", [list, `${list}/n/a`], list, [list, `${list}/n/a`]],
      [
        "notes followed one from another go back over all of them",
        [list, `${list}/n/a`, `${list}/n/b`, `${list}/n/c`],
        list,
        [list, `${list}/n/a`, `${list}/n/b`, `${list}/n/c`],
      ],
      [
        "a list of another scope behind the notes is not gone back to",
        ["#/trash", `${list}/n/a`],
        list,
        ["#/trash", list],
      ],
      ["a window started on the note closes it in place", [`${list}/n/a`], list, [list]],
    ])("%s", (_, visited, shown, entries) => {
      const h = fakeHistory(visited[0]);
      const store = new RouteStore(h.port);
      for (const hash of visited.slice(1)) store.navigate(parseRoute(hash));
      store.backToList();
      expect(h.port.hash()).toBe(shown);
      expect(store.current()).toEqual(parseRoute(shown));
      expect(h.entries.map((e) => e.hash)).toEqual(entries);
    });

    it("a list reached by going back counts as the list again", () => {
      const h = fakeHistory(list);
      const store = new RouteStore(h.port);
      store.navigate(parseRoute(`${list}/n/a`));
      h.back();
      store.navigate(parseRoute(`${list}/n/b`));
      store.navigate(parseRoute(`${list}/n/c`));
      store.backToList();
      expect(h.port.hash()).toBe(list);
      expect(store.depth).toBe(0);
    });
  });

  it("closing a note stays in the scope and adds no entry", () => {
    const h = fakeHistory("#/tag/x/n/a");
    const store = new RouteStore(h.port);
    store.closeNote();
    expect(h.entries.map((e) => e.hash)).toEqual(["#/tag/x"]);
  });
});

describe("the scope an opened note is shown in", () => {
  const base: Note = {
    id: "n",
    folderId: null,
    title: "",
    content: "",
    pinned: false,
    createdAt: 0,
    updatedAt: 0,
    deletedAt: null,
    diaryDate: null,
    mood: 0,
    remindAt: null,
    images: [],
    tags: ["work"],
    chars: 0,
  };
  const subtree = (id: string) => new Set(id === "top" ? ["top", "sub"] : [id]);
  it.each<[string, Partial<Note>, Scope, Scope]>([
    ["trashed", { deletedAt: 5 }, { kind: "all" }, { kind: "trash" }],
    ["diary", { diaryDate: "2025-01-02" }, { kind: "folder", id: "top" }, { kind: "diary", date: "2025-01-02" }],
    ["in a subfolder", { folderId: "sub" }, { kind: "folder", id: "top" }, { kind: "folder", id: "top" }],
    ["without a folder, from a folder", {}, { kind: "folder", id: "top" }, { kind: "all" }],
    ["carrying the tag", {}, { kind: "tag", tag: "work" }, { kind: "tag", tag: "work" }],
    ["without the tag", {}, { kind: "tag", tag: "home" }, { kind: "all" }],
    ["from the to-do view", {}, { kind: "todo" }, { kind: "todo" }],
    ["from the trash", {}, { kind: "trash" }, { kind: "all" }],
  ])("%s", (_, extra, current, expected) => {
    expect(scopeForNote({ ...base, ...extra }, current, subtree)).toEqual(expected);
  });
});
