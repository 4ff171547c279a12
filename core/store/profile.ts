// The profile when none has been stored yet.

import type { Profile } from "../model/records";

/** No phrases, no templates, no daily goal. */
export const DEFAULT_PROFILE: Profile = Object.freeze({
  phrases: Object.freeze([]),
  templates: Object.freeze([]),
  dailyGoal: 0,
});

/** Longest template name, in characters. */
export const TEMPLATE_NAME_MAX = 40;
