// The changes the phrases and templates pane makes to the profile, each a whole new profile.

import { TEMPLATE_NAME_MAX, type Profile, type UserTemplate } from "../../core/index";

/** Longest phrase kept, in characters. */
export const PHRASE_LENGTH_MAX = 200;
/** Most phrases the pane lets the user add. */
export const PHRASES_ADD_MAX = 30;

export const PHRASES_FULL = "最多 30 条常用语";
export const NAME_MISSING = "给模板起个名字";
export const CONTENT_MISSING = "模板内容不能是空的";

const cut = (text: string, max: number) => Array.from(text).slice(0, max).join("");

export type PhraseAdd = { readonly profile: Profile } | { readonly refused: string } | null;

/** Appends a typed phrase: null for a blank one, refused when the list is full. */
export function addPhrase(profile: Profile, typed: string): PhraseAdd {
  const text = typed.trim();
  if (text === "") return null;
  if (profile.phrases.length >= PHRASES_ADD_MAX) return { refused: PHRASES_FULL };
  return { profile: { ...profile, phrases: [...profile.phrases, cut(text, PHRASE_LENGTH_MAX)] } };
}

export function removePhrase(profile: Profile, at: number): Profile {
  return { ...profile, phrases: profile.phrases.filter((_, i) => i !== at) };
}

/** Moves a phrase one place up (-1) or down (+1). */
export function movePhrase(profile: Profile, at: number, by: -1 | 1): Profile {
  const to = at + by;
  if (to < 0 || to >= profile.phrases.length) return profile;
  const phrases = [...profile.phrases];
  [phrases[at], phrases[to]] = [phrases[to], phrases[at]];
  return { ...profile, phrases };
}

export interface TemplateDraft {
  readonly name: string;
  readonly content: string;
  readonly diary: boolean;
}

/** The template the dialog saves, or the message that stops it. */
export function checkTemplate(
  id: string,
  d: TemplateDraft,
): { readonly template: UserTemplate } | { readonly error: string } {
  const name = d.name.trim();
  if (name === "") return { error: NAME_MISSING };
  if (d.content.trim() === "") return { error: CONTENT_MISSING };
  return { template: { id, name: cut(name, TEMPLATE_NAME_MAX), content: d.content, diary: d.diary } };
}

/** Replaces the template with the same id, or appends a new one. */
export function putTemplate(profile: Profile, t: UserTemplate): Profile {
  const at = profile.templates.findIndex((x) => x.id === t.id);
  const templates = at < 0 ? [...profile.templates, t] : profile.templates.map((x, i) => (i === at ? t : x));
  return { ...profile, templates };
}

export function removeTemplate(profile: Profile, id: string): Profile {
  return { ...profile, templates: profile.templates.filter((t) => t.id !== id) };
}

/** Moves a template one place up (-1) or down (+1). */
export function moveTemplate(profile: Profile, id: string, by: -1 | 1): Profile {
  const at = profile.templates.findIndex((t) => t.id === id);
  const to = at + by;
  if (at < 0 || to < 0 || to >= profile.templates.length) return profile;
  const templates = [...profile.templates];
  [templates[at], templates[to]] = [templates[to], templates[at]];
  return { ...profile, templates };
}
