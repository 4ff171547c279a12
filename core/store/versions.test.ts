import { describe, expect, it } from "vitest";
import type { Note } from "../model/records";
import { MINUTE, T0, fixture, type Fixture } from "./test-support";
import { runTx } from "./transaction";
import { isLargeDeletion, sizeClassOf, versionKindLabel } from "./versions";

async function autoVersions(f: Fixture, id: string) {
  return (await f.repo.listVersions(id)).filter((v) => v.kind === 0);
}

describe("automatic versions", () => {
  it("continuous typing leaves about one version per 3 minutes, dated when that state was written", async () => {
    const f = await fixture();
    let note: Note = await f.repo.createNote({ content: "a" });
    const states = new Map([[note.updatedAt, note.content]]);
    for (let s = 5; s <= 600; s += 5) {
      f.at(s * 1000);
      note = (await f.repo.updateNote(note.id, { content: note.content + "a" }))!;
      states.set(note.updatedAt, note.content);
    }
    const versions = await autoVersions(f, note.id);
    expect(versions.map((v) => (v.createdAt - T0) / 1000)).toEqual([525, 350, 175, 0]);
    for (const v of versions) expect(v.content).toBe(states.get(v.createdAt));
  });

  it.each([
    ["a large deletion 250 → 150 is versioned inside the gap", 250, 150, true],
    ["a shortening by less than a third (400 → 300) is not", 400, 300, false],
    ["a shortening by less than 80 units (200 → 130) is not", 200, 130, false],
  ])("%s", async (_label, from, to, versioned) => {
    const f = await fixture();
    const note = await f.repo.createNote({ content: "x".repeat(from + 1) });
    f.at(1000);
    await f.repo.updateNote(note.id, { content: "x".repeat(from) });
    f.at(MINUTE);
    await f.repo.updateNote(note.id, { content: "x".repeat(to) });
    expect((await autoVersions(f, note.id)).map((v) => v.content.length)).toEqual(
      versioned ? [from, from + 1] : [from + 1],
    );
    expect(isLargeDeletion(from, to)).toBe(versioned);
  });

  it("never versions a blank note, nor the same state twice in a row", async () => {
    const f = await fixture();
    const note = await f.repo.createNote({ title: " ", content: "\n\t" });
    await f.repo.updateNote(note.id, { content: "first" });
    expect(await f.repo.listVersions(note.id)).toEqual([]);
    await f.repo.saveManualVersion(note.id);
    f.at(10 * MINUTE);
    await f.repo.updateNote(note.id, { content: "second" });
    expect((await f.repo.listVersions(note.id)).map((v) => v.kind)).toEqual([1]);
  });

  it.each([
    [20_000, 180_000, 50],
    [20_001, 480_000, 20],
    [100_000, 480_000, 20],
    [100_001, 1_200_000, 8],
  ])("a state of %d chars waits %d ms and keeps %d", async (chars, gap, keep) => {
    expect(sizeClassOf(chars)).toMatchObject({ gapMs: gap, keep });
    const f = await fixture();
    const body = "字".repeat(chars - 1);
    const note = await f.repo.createNote({ content: body + "0" });
    await f.repo.updateNote(note.id, { content: body + "1" });
    f.at(gap - 1);
    await f.repo.updateNote(note.id, { content: body + "2" });
    expect(await autoVersions(f, note.id)).toHaveLength(1);
    f.at(gap);
    await f.repo.updateNote(note.id, { content: body + "3" });
    expect(await autoVersions(f, note.id)).toHaveLength(2);
  });

  it.each([
    [100, 50],
    [20_001, 20],
    [100_001, 8],
  ])("a note of %d chars keeps its newest %d automatic versions and no other kind is touched", async (chars, keep) => {
    const f = await fixture();
    const body = "字".repeat(chars - 1);
    const note = await f.repo.createNote({ content: body + "_" });
    await f.repo.saveManualVersion(note.id);
    const gap = sizeClassOf(chars).gapMs;
    for (let i = 0; i <= keep; i++) {
      f.at((i + 1) * gap);
      await f.repo.updateNote(note.id, { content: body + String(i % 10) });
    }
    const versions = await f.repo.listVersions(note.id);
    const auto = versions.filter((v) => v.kind === 0);
    expect(auto).toHaveLength(keep);
    // The very first state (from creation) is the one that went.
    expect(auto.at(-1)!.createdAt).toBe(T0 + gap);
    expect(versions.filter((v) => v.kind === 1)).toHaveLength(1);
  });
});

describe("manual versions", () => {
  it("archives once per state, also over an equal automatic version, and keeps 30", async () => {
    const f = await fixture();
    const note = await f.repo.createNote({ content: "v0" });
    f.at(MINUTE);
    await f.repo.updateNote(note.id, { content: "v1" }); // automatic version of v0
    f.at(2 * MINUTE);
    await f.repo.updateNote(note.id, { content: "v0" }); // inside the gap: none
    expect((await f.repo.listVersions(note.id)).map((v) => [v.kind, v.content])).toEqual([[0, "v0"]]);
    expect(await f.repo.saveManualVersion(note.id)).toBe(true);
    expect(await f.repo.saveManualVersion(note.id)).toBe(false);
    expect(await f.repo.saveManualVersion("missing")).toBe(false);
    for (let i = 0; i < 30; i++) {
      f.at(30 * MINUTE + i);
      await f.repo.updateNote(note.id, { content: `m${i}` }, { countWriting: false });
      await f.repo.saveManualVersion(note.id);
    }
    const manual = (await f.repo.listVersions(note.id)).filter((v) => v.kind === 1);
    expect(manual).toHaveLength(30);
    expect(manual.map((v) => v.content)).not.toContain("v0");
  });
});

describe("restoreVersion", () => {
  it("keeps the current text as kind 2 first, counts no writing, and a second restore stores nothing", async () => {
    const f = await fixture();
    const note = await f.repo.createNote({ title: "t", content: "old text" });
    await f.repo.saveManualVersion(note.id);
    f.at(MINUTE);
    await f.repo.updateNote(note.id, { title: "t2", content: "new" }, { countWriting: false });
    const [archived] = await f.repo.listVersions(note.id);
    const logBefore = await f.repo.writingLog();
    f.at(2 * MINUTE);
    const restored = await f.repo.restoreVersion(archived.id);
    expect(restored).toMatchObject({ title: "t", content: "old text", updatedAt: T0 + 2 * MINUTE, chars: 7 });
    const versions = await f.repo.listVersions(note.id);
    expect(versions.map((v) => [v.kind, v.content])).toEqual([
      [2, "new"],
      [1, "old text"],
    ]);
    expect(versions[0].createdAt).toBe(T0 + 2 * MINUTE);
    expect(await f.repo.writingLog()).toEqual(logBefore);
    const events = f.events.length;
    expect(await f.repo.restoreVersion(archived.id)).toEqual(restored);
    expect(await f.repo.listVersions(note.id)).toHaveLength(2);
    expect(f.events).toHaveLength(events);
  });

  it("does nothing for a deleted version or a version whose note is gone", async () => {
    const f = await fixture();
    const note = await f.repo.createNote({ content: "x" });
    await f.repo.saveManualVersion(note.id);
    const [v] = await f.repo.listVersions(note.id);
    await f.db.delete("notes", note.id);
    expect(await f.repo.restoreVersion(v.id)).toBeNull();
    await f.repo.deleteVersion(v.id);
    expect(await f.repo.restoreVersion(v.id)).toBeNull();
    expect(await f.db.getAll("versions")).toEqual([]);
  });

  it("a kind 3 version from elsewhere is listed, labelled and restored like any other", async () => {
    const f = await fixture();
    const note = await f.repo.createNote({ content: "now" });
    await f.db.put("versions", {
      id: "v3",
      noteId: note.id,
      title: "",
      content: "before batch",
      chars: 11,
      kind: 3 as never,
      createdAt: T0 - 1,
    });
    const [v] = await f.repo.listVersions(note.id);
    expect(versionKindLabel(v.kind)).toBe("批量修改之前");
    expect((await f.repo.restoreVersion("v3"))!.content).toBe("before batch");
  });
});

describe("snapshotBeforeSync", () => {
  it("keeps the local state as kind 4 dated by its updatedAt, at most 10, and skips repeats", async () => {
    const f = await fixture();
    let note = await f.repo.createNote({ content: "local" });
    for (let i = 0; i < 12; i++) {
      f.at(i * MINUTE);
      note = (await f.repo.updateNote(note.id, { content: `local ${i}` }))!;
      await runTx(f.db, (tx) => f.repo.snapshotBeforeSync(tx, note));
      await runTx(f.db, (tx) => f.repo.snapshotBeforeSync(tx, note));
    }
    const merged = (await f.repo.listVersions(note.id)).filter((v) => v.kind === 4);
    expect(merged).toHaveLength(10);
    expect(merged[0]).toMatchObject({ content: "local 11", createdAt: T0 + 11 * MINUTE });
  });
});

describe("versionKindLabel", () => {
  it.each([
    [0, "自动保存"],
    [1, "手动存档"],
    [2, "恢复之前"],
    [3, "批量修改之前"],
    [4, "同步合并之前"],
    [9, "历史版本"],
  ])("%d → %s", (kind, label) => expect(versionKindLabel(kind)).toBe(label));
});
