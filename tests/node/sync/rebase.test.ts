// Devices that must end on the server's latest state: after lost answers and after an epoch reset.
import { rmSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import type { Device } from "./device";
import { account, server, serverView, texts } from "./rig";

describe("a lost push answer never leaves a device behind", () => {
  const cases: Array<[string, (d: Device, id: string, v: string) => Promise<unknown>, (d: Device, id: string) => Promise<unknown>]> = [
    ["a note", (d, id, v) => d.repo.updateNote(id, { content: v }), async (d, id) => (await d.repo.getNote(id))!.content],
    ["a folder", (d, id, v) => d.repo.renameFolder(id, v), async (d, id) => (await d.repo.getFolder(id))!.name],
    ["the profile", (d, _id, v) => d.repo.setProfile({ phrases: [v], templates: [], dailyGoal: 0 }), async (d) => (await d.repo.getProfile()).phrases],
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

describe("an epoch reset", () => {
  it("pushes nothing for equal text and never doubles a text that differs", async () => {
    const rig = await account();
    const [a, b] = rig.devs;
    const same = await a.repo.createNote({ title: "same", content: "the same on both\n" });
    const edited = await a.repo.createNote({ title: "edited", content: "before the backup\n" });
    await a.sync();
    await b.sync();
    await a.repo.updateNote(edited.id, { content: "written on A after the backup\n" });
    server.admin(["epoch", "reset", rig.name]);
    const sentBefore = rig.wires[0].pushedChanges().length;

    for (const d of [a, b, a, b]) await d.sync();
    expect(rig.wires[0].pushedChanges().slice(sentBefore).filter((c) => c.id === same.id)).toEqual([]);

    const view = await serverView(rig);
    const all = texts(await view.notes());
    for (const d of [a, b]) expect(texts(await d.notes())).toEqual(all);
    expect(all.filter((t) => t === "the same on both\n")).toHaveLength(1);
    // Both texts of the edited note survive, each once, and no note holds both.
    expect(all.filter((t) => t.includes("before the backup"))).toEqual(["before the backup\n"]);
    expect(all.filter((t) => t.includes("written on A"))).toEqual(["written on A after the backup\n"]);
    // A's note takes the server's text; A's own survives as a copy and as its pre-merge version.
    expect((await a.repo.getNote(edited.id))!.content).toBe("before the backup\n");
    expect((await a.repo.listVersions(edited.id)).filter((v) => v.kind === 4).map((v) => v.content)).toEqual(["written on A after the backup\n"]);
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
});
