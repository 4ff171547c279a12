// Devices that must end on the server's latest state: after lost answers and after an epoch reset.
import { rmSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { PULL_PAGE } from "../../../core/sync/limits";
import type { Device } from "./device";
import { account, server, serverView, texts, type Rig } from "./rig";

describe("a lost push answer never leaves a device behind", () => {
  const cases: Array<
    [string, (d: Device, id: string, v: string) => Promise<unknown>, (d: Device, id: string) => Promise<unknown>]
  > = [
    [
      "a note",
      (d, id, v) => d.repo.updateNote(id, { content: v }),
      async (d, id) => (await d.repo.getNote(id))!.content,
    ],
    ["a folder", (d, id, v) => d.repo.renameFolder(id, v), async (d, id) => (await d.repo.getFolder(id))!.name],
    [
      "the profile",
      (d, _id, v) => d.repo.setProfile({ phrases: [v], templates: [], dailyGoal: 0 }),
      async (d) => (await d.repo.getProfile()).phrases,
    ],
  ];
  it.each(cases)("%s", async (_label, edit, read) => {
    const rig = await account();
    const [a, b] = rig.devs;
    const note = await a.repo.createNote({ content: "first" });
    const folder = (await a.repo.createFolder("first", null))!;
    const id = _label === "a folder" ? folder.id : note.id;
    await edit(a, id, "first");
    await a.sync();
    await b.sync();

    await edit(a, id, "edited on A");
    let lost = 0;
    rig.wires[0].loseAnswer = (path) => path === "/v1/sync/push" && lost++ === 0;
    await expect(a.sync()).rejects.toMatchObject({ code: "network" });
    rig.wires[0].loseAnswer = null;
    await b.sync();
    await edit(b, id, "edited on B");
    await b.sync();

    await a.sync();
    await a.sync();
    await b.sync();
    const latest = await read(await serverView(rig), id);
    expect(await read(b, id)).toEqual(latest);
    expect(await read(a, id)).toEqual(latest);
    expect(await a.repo.syncCounts()).toEqual({ pending: 0, failed: 0 });
  });
});

describe("a push whose answer was lost, followed by a newer local edit", () => {
  // The server took the first push; the device did not hear it and its next push, of a text that
  // descends from the first, must not be merged with that first text as if both sides had typed it.
  it.each([
    ["nothing else changed", null, "one\ntwo\nthree\nfour"],
    ["another device edited on top of it", "five", "one\ntwo\nthree\nfour\nfive"],
  ])("%s", async (_label, other, want) => {
    const rig = await account();
    const [a, b] = rig.devs;
    const { id } = await a.repo.createNote({ content: "one\ntwo" });
    await a.sync();
    await b.sync();

    await a.repo.updateNote(id, { content: "one\ntwo\nthree" });
    let lost = 0;
    rig.wires[0].loseAnswer = (path) => path === "/v1/sync/push" && lost++ === 0;
    await expect(a.sync()).rejects.toMatchObject({ code: "network" });
    rig.wires[0].loseAnswer = null;
    if (other !== null) {
      await b.sync();
      await b.repo.updateNote(id, { content: `one\ntwo\nthree\n${other}` });
      await b.sync();
    }
    await a.repo.updateNote(id, { content: "one\ntwo\nthree\nfour" });
    await a.sync();
    await a.sync();
    await b.sync();

    const server = (await (await serverView(rig)).repo.getNote(id))!.content;
    expect(server.split("\n").sort()).toEqual(want.split("\n").sort());
    expect((await a.repo.getNote(id))!.content).toBe(server);
    expect((await b.repo.getNote(id))!.content).toBe(server);
  });
});

describe("a merged answer the device cannot store yet", () => {
  // A merge comes back while the device holds newer text of the note: in an open editor, or saved
  // while the push was out. Its next push must not claim the old base, or the server's merge sees
  // the device's own line as new a second time.
  /** Saves `content` on the rig's first device once the server has answered its next push. */
  const saveWhenAnswered = (rig: Rig, id: string, content: string) => {
    rig.wires[0].answered = async (path) => {
      if (path !== "/v1/sync/push") return;
      rig.wires[0].answered = null;
      await rig.devs[0].repo.updateNote(id, { content });
    };
  };
  const cases: Array<[string, (rig: Rig, id: string) => Promise<() => Promise<void>>]> = [
    [
      "the editor holds unsaved text",
      async (rig, id) => {
        const a = rig.devs[0];
        a.editors.set(id, "dirty");
        return async () => {
          await a.repo.updateNote(id, { content: "line from A\nbase\ntyped in A's editor\n" });
          a.editors.clear();
          await a.core.releaseRewind();
        };
      },
    ],
    [
      "a newer edit was saved while the push was out",
      async (rig, id) => {
        saveWhenAnswered(rig, id, "line from A\nbase\ntyped in A's editor\n");
        return async () => {};
      },
    ],
  ];
  it.each(cases)("%s", async (_label, hold) => {
    const rig = await account();
    const [a, b] = rig.devs;
    const n = await a.repo.createNote({ content: "base\n" });
    await a.sync();
    await b.sync();
    await b.repo.updateNote(n.id, { content: "line from B\nbase\n" });
    await b.sync();
    await a.repo.updateNote(n.id, { content: "line from A\nbase\n" });
    const settle = await hold(rig, n.id);
    await a.sync();
    await settle();
    for (const d of [a, b, a, b]) await d.sync();

    const want = texts(await (await serverView(rig)).notes());
    expect(want.join("\n").split("\n").sort()).toEqual([
      "",
      "base",
      "line from A",
      "line from B",
      "typed in A's editor",
    ]);
    for (const d of [a, b]) expect(texts(await d.notes())).toEqual(want);
    expect(await a.repo.syncCounts()).toEqual({ pending: 0, failed: 0 });
  });

  it("where the newer local text and the merge changed the same line, the merged line is kept in a copy", async () => {
    const rig = await account();
    const [a, b] = rig.devs;
    const n = await a.repo.createNote({ content: "first\nsecond\nthird\n" });
    await a.sync();
    await b.sync();
    await b.repo.updateNote(n.id, { content: "first\nsecond by B\nthird\n" });
    await b.sync();
    await a.repo.updateNote(n.id, { content: "first by A\nsecond\nthird\n" });
    saveWhenAnswered(rig, n.id, "first by A\nsecond by A\nthird\n");
    for (const d of [a, b, a, b]) await d.sync();

    const want = texts(await (await serverView(rig)).notes());
    expect(want).toEqual(["first by A\nsecond by A\nthird\n", "first by A\nsecond by B\nthird\n"]);
    for (const d of [a, b]) expect(texts(await d.notes())).toEqual(want);
    expect((await a.repo.getNote(n.id))!.content).toBe("first by A\nsecond by A\nthird\n");
  });
});

describe("an epoch reset", () => {
  // With more notes held than a page, the pull cannot list the matchable ones in one read.
  it.each([
    ["a few notes held", 0],
    ["more notes held than a pull page", PULL_PAGE],
  ])("pushes nothing for equal text and never doubles a text that differs (%s)", async (_label, others) => {
    const rig = await account();
    const [a, b] = rig.devs;
    for (let i = 0; i < others; i++) await a.repo.createNote({ title: `other ${i}`, content: `other ${i}\n` });
    const same = await a.repo.createNote({ title: "same", content: "the same on both\n" });
    const edited = await a.repo.createNote({ title: "edited", content: "before the backup\n" });
    await a.sync();
    await b.sync();
    await a.repo.updateNote(edited.id, { content: "written on A after the backup\n" });
    server.admin(["epoch", "reset", rig.name]);
    const sentBefore = rig.wires[0].pushedChanges().length;

    for (const d of [a, b, a, b]) await d.sync();
    expect(
      rig.wires[0]
        .pushedChanges()
        .slice(sentBefore)
        .filter((c) => c.id === same.id),
    ).toEqual([]);

    const view = await serverView(rig);
    const all = texts(await view.notes());
    for (const d of [a, b]) expect(texts(await d.notes())).toEqual(all);
    expect(all.filter((t) => t === "the same on both\n")).toHaveLength(1);
    // Both texts of the edited note survive, each once, and no note holds both.
    expect(all.filter((t) => t.includes("before the backup"))).toEqual(["before the backup\n"]);
    expect(all.filter((t) => t.includes("written on A"))).toEqual(["written on A after the backup\n"]);
    // A's note takes the server's text; A's own survives as a copy and as its pre-merge version.
    expect((await a.repo.getNote(edited.id))!.content).toBe("before the backup\n");
    expect((await a.repo.listVersions(edited.id)).filter((v) => v.kind === 4).map((v) => v.content)).toEqual([
      "written on A after the backup\n",
    ]);
    const copy = (await a.notes()).find((n) => n.content === "written on A after the backup\n")!;
    expect(copy.title).toBe("edited（冲突副本）");
    expect(await a.repo.syncCounts()).toEqual({ pending: 0, failed: 0 });
  });
  it("makes one conflict copy that every device holding the text agrees on, and keeps later edits of it", async () => {
    const rig = await account(3);
    const [a, b, c] = rig.devs;
    const n = await a.repo.createNote({ title: "shared", content: "held by A and B\n" });
    for (const d of [a, b, c]) await d.sync();
    // C moves the note on; A and B never see it before the reset, so both hold the same older text.
    await c.repo.updateNote(n.id, { content: "changed on C\n" });
    await c.sync();
    server.admin(["epoch", "reset", rig.name]);
    rig.later(1000);
    await a.sync();
    const copy = (await a.notes()).find((x) => x.content === "held by A and B\n")!;
    expect(copy.title).toBe("shared（冲突副本）");
    // A goes on writing in its copy; B then meets the note and the copy in one page.
    await a.repo.updateNote(copy.id, { content: "held by A and B\nwritten on in the copy\n" });
    await a.sync();
    rig.later(1000);
    for (const d of [b, c, a, b, c]) await d.sync();

    const view = await serverView(rig);
    const theirs = JSON.stringify(await view.notes());
    for (const d of [a, b, c]) {
      expect(JSON.stringify(await d.notes())).toBe(theirs);
      expect(await d.repo.syncCounts()).toEqual({ pending: 0, failed: 0 });
    }
    expect(texts(await view.notes())).toEqual(["changed on C\n", "held by A and B\nwritten on in the copy\n"]);
  });
  it("after a restore from backup, a conflict at a revision number used before still keeps the server's text", async () => {
    const rig = await account();
    const [a, b] = rig.devs;
    const n = await a.repo.createNote({ content: "one" });
    await a.sync();
    await b.sync();
    const file = join(server.dataDir, `backup-${rig.name}.sqlite3`);
    server.admin(["backup", file]);
    // Two edits of the same word at once: the server keeps A's as a conflict copy at its revision 2.
    const clash = async (first: string, second: string) => {
      await a.repo.updateNote(n.id, { content: first });
      await b.repo.updateNote(n.id, { content: second });
      await a.sync();
      await b.sync();
      for (const d of [a, b]) await d.sync();
    };
    await clash("alpha", "beta");
    await server.restoreBackup(file, rig.name);
    rmSync(file);
    for (const d of [a, b, a, b]) await d.sync();
    // The note is at revision 1 again: the same clash reaches revision 2 a second time.
    await clash("gamma", "delta");

    const all = texts(await (await serverView(rig)).notes());
    for (const word of ["alpha", "beta", "gamma", "delta"]) expect(all.filter((t) => t.includes(word))).toHaveLength(1);
    for (const d of [a, b]) expect(texts(await d.notes())).toEqual(all);
  });
  it("an entry whose note record is gone takes the server's note back", async () => {
    const rig = await account();
    const [a, b] = rig.devs;
    const n = await a.repo.createNote({ content: "kept on the server\n" });
    await a.sync();
    await b.sync();
    // The record goes without its ledger entry, as a store write cut short can leave it.
    await b.store.write((tx) => tx.deleteNote(n.id));
    server.admin(["epoch", "reset", rig.name]);
    await b.sync();
    await b.sync();
    expect((await b.repo.getNote(n.id))?.content).toBe("kept on the server\n");
    expect(await b.repo.syncCounts()).toEqual({ pending: 0, failed: 0 });
  });
});
