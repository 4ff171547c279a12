import { describe, expect, it } from "vitest";
import { Registry, Slot } from "./registry";

describe("Registry", () => {
  it("gives a unique slot its first value and reports it filled twice", () => {
    const openPalette = Slot.unique<() => string>("openPalette");
    const registry = new Registry();
    expect(registry.get(openPalette)).toBeNull();
    registry.add([openPalette.of(() => "first")]);
    expect(registry.problems()).toEqual([]);
    registry.add([openPalette.of(() => "second")]);
    expect(registry.get(openPalette)?.()).toBe("first");
    expect(registry.seal()).toEqual(['slot "openPalette" is filled 2 times; the first one is used']);
  });

  it.each([
    { kind: "list", slot: Slot.list<string>("sections"), expected: ["b", "a", "c", "d"] },
    { kind: "ordered", slot: Slot.ordered<string>("sections"), expected: ["a", "d", "b", "c"] },
  ])("combines a $kind slot's values without reporting several", ({ slot, expected }) => {
    const registry = new Registry();
    registry.add([slot.of("b", 2), slot.of("a", 1)]);
    expect(registry.get(slot)).toEqual(expected.filter((v) => v !== "c" && v !== "d"));
    // A read before the last registration does not stick: the next read sees every value.
    registry.add([slot.of("c", 2), slot.of("d", 1)]);
    expect(registry.get(slot)).toEqual(expected);
    expect(registry.seal()).toEqual([]);
  });

  it("refuses contributions once sealed and keeps what it had", () => {
    const dot = Slot.unique<string>("SyncDot");
    const registry = new Registry();
    registry.add([dot.of("dot")]);
    registry.seal();
    expect(() => registry.add([dot.of("late")])).toThrow();
    expect(registry.get(dot)).toBe("dot");
    expect(registry.problems()).toEqual([]);
  });
});
