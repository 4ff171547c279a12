// The profile as sync sees it: normalised to what the server accepts, and its canonical text, which
// is what "has the profile changed since we last agreed" compares.
import type { Profile, UserTemplate } from "../model/records";
import {
  DAILY_GOAL_MAX,
  ID_RULE,
  PHRASES_MAX,
  PHRASE_MAX,
  TEMPLATES_MAX,
  TEMPLATE_CONTENT_MAX,
  TEMPLATE_NAME_MAX,
} from "./limits";
import { wireText, type ProfileBody } from "./wire";

export const EMPTY_PROFILE: Profile = { phrases: [], templates: [], dailyGoal: 0 };

/** Limits count UTF-16 code units, as the server does. */
const charLength = (s: string): number => s.length;

function clampGoal(v: number): number {
  if (!Number.isFinite(v)) return 0;
  return Math.min(DAILY_GOAL_MAX, Math.max(0, Math.trunc(v)));
}

/** Drops what the server would refuse, so that the pushed and compared profile is always acceptable. */
export function normaliseProfile(p: Profile): Profile {
  const seen = new Set<string>();
  const templates: UserTemplate[] = [];
  for (const t of p.templates) {
    if (templates.length >= TEMPLATES_MAX) break;
    if (typeof t.id !== "string" || !ID_RULE.test(t.id) || seen.has(t.id)) continue;
    const name = typeof t.name === "string" ? t.name : "";
    const content = typeof t.content === "string" ? t.content : "";
    if (charLength(name) > TEMPLATE_NAME_MAX || charLength(content) > TEMPLATE_CONTENT_MAX) continue;
    seen.add(t.id);
    templates.push({ id: t.id, name, content, diary: t.diary === true });
  }
  const phraseSeen = new Set<string>();
  const phrases: string[] = [];
  for (const ph of p.phrases) {
    if (phrases.length >= PHRASES_MAX) break;
    if (typeof ph !== "string" || ph.trim() === "" || charLength(ph) > PHRASE_MAX || phraseSeen.has(ph)) continue;
    phraseSeen.add(ph);
    phrases.push(ph);
  }
  return { phrases, templates, dailyGoal: clampGoal(p.dailyGoal) };
}

/** Wire form of a (normalised) profile, its text well-formed. */
export function profileBody(p: Profile): ProfileBody {
  return {
    phrases: p.phrases.map(wireText),
    templates: p.templates.map((t) => ({
      id: t.id,
      name: wireText(t.name),
      content: wireText(t.content),
      diary: t.diary,
    })),
    daily_goal: p.dailyGoal,
  };
}

export function profileFromBody(b: ProfileBody): Profile {
  return normaliseProfile({ phrases: b.phrases, templates: b.templates, dailyGoal: b.daily_goal });
}

/** Canonical text: key order phrases, templates (id, name, content, diary), daily_goal. */
export function profileText(p: Profile): string {
  return JSON.stringify(profileBody(p));
}

export const EMPTY_PROFILE_TEXT = profileText(EMPTY_PROFILE);
