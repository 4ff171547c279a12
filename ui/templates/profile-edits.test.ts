import { describe, expect, it } from "vitest";
import type { Profile, UserTemplate } from "../../core/index";
import {
  addPhrase,
  checkTemplate,
  movePhrase,
  moveTemplate,
  putTemplate,
  removePhrase,
  removeTemplate,
} from "./profile-edits";

const base: Profile = { phrases: ["早", "晚安"], templates: [], dailyGoal: 500 };
const tpl = (id: string, name = id): UserTemplate => ({ id, name, content: `# ${name}`, diary: false });

describe("phrases", () => {
  it.each<[string, string, string[] | "blank"]>([
    ["appends the trimmed text", "  吃饭了吗 ", ["早", "晚安", "吃饭了吗"]],
    ["the same phrase twice", "早", ["早", "晚安", "早"]],
    ["blank is nothing", "   ", "blank"],
    ["cuts to 200 characters, counting astral ones as one", "😀".repeat(250), ["早", "晚安", "😀".repeat(200)]],
  ])("%s", (_name, typed, expected) => {
    const r = addPhrase(base, typed);
    if (expected === "blank") expect(r).toBeNull();
    else expect(r).toEqual({ profile: { ...base, phrases: expected } });
  });

  it("refuses a 31st phrase and keeps the 30", () => {
    const full: Profile = { ...base, phrases: Array.from({ length: 30 }, (_, i) => `p${i}`) };
    expect(addPhrase(full, "再来一条")).toEqual({ refused: "最多 30 条常用语" });
    expect(addPhrase({ ...full, phrases: full.phrases.slice(1) }, "再来一条")).toHaveProperty(
      "profile.phrases.length",
      30,
    );
  });

  it("removes by position and moves within the list, leaving the rest of the profile", () => {
    const three: Profile = { ...base, phrases: ["a", "b", "a"] };
    expect(removePhrase(three, 2)).toEqual({ ...base, phrases: ["a", "b"] });
    expect(movePhrase(three, 1, -1).phrases).toEqual(["b", "a", "a"]);
    expect(movePhrase(three, 0, -1)).toBe(three);
    expect(movePhrase(three, 2, 1)).toBe(three);
  });
});

describe("templates", () => {
  it.each<[string, { name: string; content: string }, string]>([
    ["a name of only spaces", { name: "   ", content: "x" }, "给模板起个名字"],
    ["a body of only spaces", { name: "周报", content: " \n " }, "模板内容不能是空的"],
  ])("refuses %s", (_name, d, error) => {
    expect(checkTemplate("t1", { ...d, diary: false })).toEqual({ error });
  });

  it("trims and cuts the name to 40, keeps the body as typed", () => {
    const r = checkTemplate("t1", { name: `  ${"名".repeat(45)} `, content: "  # {{date}}\n", diary: true });
    expect(r).toEqual({ template: { id: "t1", name: "名".repeat(40), content: "  # {{date}}\n", diary: true } });
  });

  it("replaces by id in place, appends a new one, removes and reorders", () => {
    const p: Profile = { ...base, templates: [tpl("a"), tpl("b"), tpl("c")] };
    expect(putTemplate(p, tpl("b", "新名")).templates.map((t) => t.name)).toEqual(["a", "新名", "c"]);
    expect(putTemplate(p, tpl("d")).templates.map((t) => t.id)).toEqual(["a", "b", "c", "d"]);
    expect(removeTemplate(p, "b").templates.map((t) => t.id)).toEqual(["a", "c"]);
    expect(moveTemplate(p, "c", -1).templates.map((t) => t.id)).toEqual(["a", "c", "b"]);
    expect(moveTemplate(p, "a", -1)).toBe(p);
    expect(putTemplate(p, tpl("d")).phrases).toBe(p.phrases);
  });
});
