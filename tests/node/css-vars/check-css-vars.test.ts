// The check behind `make test` that every custom property read is defined somewhere, run on a
// small fixture that holds each kind of read and definition.
import { execFileSync } from "node:child_process";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { readSources, undefinedVars } from "../../../scripts/check-css-vars";

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, "../../..");

describe("check-css-vars", () => {
  const found = undefinedVars(readSources(here, ["fixture"]));
  const names = (path: string) => found.filter((m) => m.path.endsWith(path)).map((m) => `${m.line}:${m.name}`);

  it.each([
    // An unknown name with a fallback is still a fault: the fallback is what the user gets.
    ["pane.css", ["2:--text-soft"]],
    // A read in markup built by script counts like one in a sheet; --depth is a run-time name.
    ["view.ts", ["2:--accent"]],
    ["theme.css", []],
    ["page.html", []],
  ])("in %s reports %j", (file, expected) => {
    expect(names(file)).toEqual(expected);
  });

  it("takes no name from a comment, as a read or as a definition", () => {
    expect(found.map((m) => m.name)).not.toContain("--in-comment");
    expect(undefinedVars([{ path: "a.css", text: "/* --x: 1; */ a { color: var(--x); }" }]).map((m) => m.name)).toEqual(
      ["--x"],
    );
  });

  it("accepts a name set from script only when the run-time list holds it", () => {
    const src = [{ path: "a.css", text: "a { height: var(--vvh); }" }];
    expect(undefinedVars(src, new Map())).toHaveLength(1);
    expect(undefinedVars(src, new Map([["--vvh", "viewport height"]]))).toHaveLength(0);
  });

  it("exits non-zero and names file, line and property on the command line", () => {
    let out = "";
    let status = 0;
    try {
      execFileSync("npx", ["tsx", join(root, "scripts/check-css-vars.ts"), here, "fixture"], {
        encoding: "utf8",
        stdio: "pipe",
      });
    } catch (e) {
      const err = e as { status: number; stderr: string };
      status = err.status;
      out = err.stderr;
    }
    expect(status).toBe(1);
    expect(out).toContain("fixture/pane.css:2: --text-soft is read but never defined");
    expect(out).toContain("2 undefined custom properties");
  });
});
