import { describe, expect, it } from "vitest";
import { nameUuid, newId, sha256Hex, textHash } from "./ids";

describe("textHash", () => {
  it.each([
    ["", "0"],
    ["abc", "96354"],
    ["profile", "-309425751"],
    // Code units, not code points: the pair counts as two.
    ["😀", String(((0xd83d * 31) | 0) + 0xde00)],
  ])("%j → %s", (text, hash) => expect(textHash(text)).toBe(hash));
});

describe("SHA-256 identifiers", () => {
  it.each([
    ["abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"],
    ["", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"],
    // UTF-8, not UTF-16.
    ["笔记", "b778e307964fb978f7deb01a76dcfb63f3c97b8ee695d9804e278dfc1dd4f016"],
  ])("sha256Hex(%j)", async (text, hex) => {
    expect(await sha256Hex(text)).toBe(hex);
    expect(await sha256Hex(new TextEncoder().encode(text))).toBe(hex);
  });

  it("nameUuid sets version 5 and variant 10 and is deterministic", async () => {
    expect(await nameUuid("abc")).toBe("ba7816bf-8f01-5fea-8141-40de5dae2223");
    expect(await nameUuid("op:1")).toBe(await nameUuid("op:1"));
    expect(await nameUuid("op:1")).not.toBe(await nameUuid("op:2"));
  });

  it("newId is a lowercase version-4 UUID that the sync id pattern accepts", () => {
    const ids = new Set(Array.from({ length: 200 }, newId));
    expect(ids.size).toBe(200);
    for (const id of ids) {
      expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
      expect(id).toMatch(/^[a-z0-9][a-z0-9_-]{5,63}$/);
    }
  });
});
