import { describe, expect, it } from "vitest";
import { EMPTY_PROFILE_TEXT, normaliseProfile, profileText } from "./sync-profile";
import type { Profile } from "../model/records";

const t = (id: string, name = "n", content = "c", diary = false) => ({ id, name, content, diary });

describe("normaliseProfile", () => {
  const cases: Array<[string, Profile, Profile]> = [
    [
      "keeps a valid profile",
      { phrases: ["a"], templates: [t("tpl-001")], dailyGoal: 500 },
      { phrases: ["a"], templates: [t("tpl-001")], dailyGoal: 500 },
    ],
    [
      "drops bad template ids and repeats",
      { phrases: [], templates: [t("BAD-ID"), t("short"), t("tpl-001"), t("tpl-001", "again")], dailyGoal: 0 },
      { phrases: [], templates: [t("tpl-001")], dailyGoal: 0 },
    ],
    [
      "drops over-long template names and contents",
      {
        phrases: [],
        templates: [
          t("tpl-001", "x".repeat(201)),
          t("tpl-002", "n", "x".repeat(200_001)),
          t("tpl-003", "x".repeat(200)),
        ],
        dailyGoal: 0,
      },
      { phrases: [], templates: [t("tpl-003", "x".repeat(200))], dailyGoal: 0 },
    ],
    [
      "drops blank, long and repeated phrases",
      { phrases: [" ", "a", "x".repeat(2001), "a", "b"], templates: [], dailyGoal: 0 },
      { phrases: ["a", "b"], templates: [], dailyGoal: 0 },
    ],
    [
      "truncates and clamps the goal",
      { phrases: [], templates: [], dailyGoal: 12.9 },
      { phrases: [], templates: [], dailyGoal: 12 },
    ],
    [
      "clamps a huge goal",
      { phrases: [], templates: [], dailyGoal: 5e9 },
      { phrases: [], templates: [], dailyGoal: 1_000_000 },
    ],
    [
      "a negative goal is 0",
      { phrases: [], templates: [], dailyGoal: -3 },
      { phrases: [], templates: [], dailyGoal: 0 },
    ],
    [
      "reduces templates to their four fields",
      { phrases: [], templates: [{ ...t("tpl-001"), extra: 1 } as never], dailyGoal: 0 },
      { phrases: [], templates: [t("tpl-001")], dailyGoal: 0 },
    ],
  ];
  it.each(cases)("%s", (_n, input, want) => expect(normaliseProfile(input)).toEqual(want));

  it("keeps the first 200 templates and 500 phrases", () => {
    const p = normaliseProfile({
      phrases: Array.from({ length: 600 }, (_, i) => `p${i}`),
      templates: Array.from({ length: 250 }, (_, i) => t(`tpl-${String(i).padStart(3, "0")}`)),
      dailyGoal: 0,
    });
    expect([p.phrases.length, p.templates.length, p.phrases[499], p.templates[199].id]).toEqual([
      500,
      200,
      "p499",
      "tpl-199",
    ]);
  });

  it("canonical text uses the wire key order", () => {
    expect(
      profileText({
        dailyGoal: 3,
        templates: [{ diary: true, content: "c", name: "n", id: "tpl-001" }],
        phrases: ["x"],
      }),
    ).toBe('{"phrases":["x"],"templates":[{"id":"tpl-001","name":"n","content":"c","diary":true}],"daily_goal":3}');
    expect(EMPTY_PROFILE_TEXT).toBe('{"phrases":[],"templates":[],"daily_goal":0}');
  });
});
