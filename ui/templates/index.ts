// Templates and phrases: the built-in templates, their expansion, and the settings tab for both.
import type { Contribution } from "../app/registry";
import * as slots from "../app/slots";
import { PHRASES_TAB } from "../actions/settings-tab";
import { BUILTIN_TEMPLATES } from "./builtins";
import { expandTemplate } from "./expand";

/** The tab's place among the settings tabs, after the data tab. */
const PHRASES_TAB_ORDER = 50;

export const templatesFeature: readonly Contribution[] = [
  slots.builtInTemplates.of(() => BUILTIN_TEMPLATES),
  slots.expandTemplate.of((body: string) => expandTemplate(body)),
  slots.settingsTabs.of(
    { id: PHRASES_TAB, label: "常用语与模板", load: () => import("./phrases-pane").then((m) => m.PhrasesPane) },
    PHRASES_TAB_ORDER,
  ),
];
