import { describe, expect, it } from "vitest";
import { Registry } from "./app/registry";
import { registerFeatures } from "./features";

describe("the feature list", () => {
  it("fills no slot that must be unique twice", () => {
    expect(registerFeatures(new Registry())).toEqual([]);
  });
});
