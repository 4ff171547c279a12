// Devices that must end on the server's latest state: after lost answers and after an epoch reset.
import { describe, expect, it } from "vitest";
import type { Device } from "./device";
import { account, server, serverView, texts } from "./rig";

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
});
