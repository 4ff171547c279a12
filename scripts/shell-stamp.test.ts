import { describe, expect, it } from "vitest";
import { ASSETS_MARK, BUILD_MARK, stampWorker } from "./shell-stamp";

const WORKER = `// w\n${BUILD_MARK}\n${ASSETS_MARK}\nconst CACHE = "tb-shell-" + BUILD;\n`;
const bytes = (s: string) => new TextEncoder().encode(s);
const build = (files: Record<string, string>) => {
  const out = stampWorker(WORKER, new Map(Object.entries(files).map(([k, v]) => [k, bytes(v)])));
  return {
    id: /const BUILD = "([0-9a-f]+)";/.exec(out)?.[1],
    assets: JSON.parse(/const ASSETS = (\[.*\]);/.exec(out)![1]) as string[],
  };
};

const BASE = { "index.html": "<p>", "assets/a-1.js": "a", "fonts/f.woff2": "f", "sw.js": "old worker" };

describe("stampWorker", () => {
  it("lists every file of the build but the page and the worker, in order", () => {
    expect(build(BASE).assets).toEqual(["./assets/a-1.js", "./fonts/f.woff2"]);
  });

  it.each([
    ["the same files give the same build", { ...BASE }, true],
    ["the worker's own old text does not count", { ...BASE, "sw.js": "other" }, true],
    ["a changed page is a new build", { ...BASE, "index.html": "<div>" }, false],
    ["changed bytes under the same name are a new build", { ...BASE, "fonts/f.woff2": "g" }, false],
    ["an added file is a new build", { ...BASE, "assets/b-2.js": "b" }, false],
    ["a renamed file is a new build", { "index.html": "<p>", "assets/a-2.js": "a", "fonts/f.woff2": "f" }, false],
  ])("%s", (_label, files, same) => {
    expect(build(files).id).toMatch(/^[0-9a-f]{16}$/);
    expect(build(files).id === build(BASE).id).toBe(same);
  });

  it.each([
    ["without the build line", WORKER.replace(BUILD_MARK, "")],
    ["with the asset line twice", WORKER + ASSETS_MARK],
  ])("refuses a worker %s", (_label, source) => {
    expect(() => stampWorker(source, new Map())).toThrow(/expected/);
  });
});
