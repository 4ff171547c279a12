import { describe, expect, it } from "vitest";
import { DEFAULT_SETTINGS, loadSettings, SETTINGS_KEY, validateSettings } from "./settings";

function storageWith(text: string | null): Storage {
  const data = new Map<string, string>();
  if (text !== null) data.set(SETTINGS_KEY, text);
  return {
    get length() {
      return data.size;
    },
    clear: () => data.clear(),
    getItem: (k) => data.get(k) ?? null,
    key: (i) => [...data.keys()][i] ?? null,
    removeItem: (k) => void data.delete(k),
    setItem: (k, v) => void data.set(k, v),
  };
}

describe("reading settings field by field", () => {
  it.each([
    ["fontSize", 40, 26],
    ["fontSize", 5, 13],
    ["fontSize", "18", 17],
    ["fontSize", Number.NaN, 17],
    ["lineHeight", 3, 2.4],
    ["lineHeight", 1.5, 1.5],
    ["paper", "cardboard", "default"],
    ["paper", "sage", "sage"],
    ["accent", "teal", "pine"],
    ["mode", "Dark", "system"],
    ["mode", "dark", "dark"],
    ["sort", "size", "updated"],
    ["layout", "grid", "grid"],
    ["typewriter", "true", false],
    ["typewriter", true, true],
    ["autoUpdate", undefined, true],
    ["autoUpdate", 0, true],
    ["autoUpdate", false, false],
    ["lastUpdateCheck", Number.POSITIVE_INFINITY, 0],
    ["lastUpdateCheck", 1234, 1234],
    ["skippedUpdate", "x".repeat(50), "x".repeat(40)],
    ["skippedUpdate", 7, ""],
    ["collapsedFolders", ["a", 3, null, "b"], ["a", "b"]],
    ["collapsedGroups", "folders", []],
  ] as const)("%s stored as %j reads as %j", (key, stored, expected) => {
    expect(validateSettings({ [key]: stored })[key]).toEqual(expected);
  });

  it("drops unknown keys", () => {
    expect(Object.keys(validateSettings({ colour: "red", mode: "light" })).sort()).toEqual(
      Object.keys(DEFAULT_SETTINGS).sort(),
    );
  });

  it.each([
    ["absent", null],
    ["not JSON", "{mode:"],
    ["an array", "[1,2]"],
    ["a number", "17"],
    ["null", "null"],
  ])("gives the defaults when the stored text is %s", (_, text) => {
    expect(loadSettings(storageWith(text))).toEqual(DEFAULT_SETTINGS);
  });

  it("reads what was stored, through storage", () => {
    expect(loadSettings(storageWith(JSON.stringify({ paper: "mist", fontSize: 20 })))).toMatchObject({
      paper: "mist",
      fontSize: 20,
      mode: "system",
    });
  });

  it("gives the defaults when storage itself throws", () => {
    const broken = {
      getItem: () => {
        throw new Error("denied");
      },
    } as unknown as Storage;
    expect(loadSettings(broken)).toEqual(DEFAULT_SETTINGS);
  });
});
