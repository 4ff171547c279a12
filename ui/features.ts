// The program's feature list: every contribution of every feature to the slots it fills,
// registered once before start-up. A feature missing here is simply absent; the frame and the
// editor pane offer what they can without it.

import { registry, type Contribution, type Registry } from "./app/registry";
import * as slots from "./app/slots";
import { diaryFeature } from "./diary/index";
import * as paneSlots from "./editor/pane-slots";
import { historyFeature } from "./history";
import * as images from "./images/index";
import { PALETTE_FEATURE } from "./palette/index";
import { readingFeature } from "./reading";
import { SETTINGS_FEATURE } from "./settings/index";
import { SYNC_FEATURE } from "./sync/index";
import { templatesFeature } from "./templates/index";
import { UPDATER_FEATURE } from "./updater/index";

/** The contributions, feature by feature: one line each. */
const FEATURES: readonly (readonly Contribution[])[] = [
  diaryFeature,
  historyFeature,
  [
    paneSlots.attachImages.of(images.attachImages),
    paneSlots.renderImageStrip.of(images.renderImageStrip),
    slots.thumbnailUrl.of(images.thumbnailUrl),
  ],
  PALETTE_FEATURE,
  readingFeature,
  templatesFeature,
  SETTINGS_FEATURE,
  SYNC_FEATURE,
  UPDATER_FEATURE,
];

/** Registers every feature and seals the registry; returns the slots filled wrongly. */
export function registerFeatures(into: Registry = registry): string[] {
  for (const feature of FEATURES) into.add(feature);
  return into.seal();
}
