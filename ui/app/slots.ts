// The slots of the workspace's own features (diary, templates, command palette, settings dialog,
// export, sync views, thumbnails). Each is filled from the feature list before start-up; until
// one is, the frame offers what it can without it, and nothing ever fails for a missing feature.

import type { ComponentType } from "preact";
import type { ImagePreparer, Note, Repo } from "../../core/index";
import type { AppState } from "./app-store";
import type { Host } from "./host";
import type { LayoutMode } from "./layout";
import type { Services } from "./services";
import { Slot } from "./registry";

/** What every list-pane view receives from the frame. */
export interface PaneFacts {
  readonly layout: LayoutMode;
  readonly sidebarHidden: boolean;
  readonly openDrawer: () => void;
  readonly showSidebar: () => void;
}

export interface BuiltInTemplate {
  readonly id: string;
  readonly name: string;
  readonly body: string;
  readonly diary: boolean;
}

/** The diary view of the list pane, given the picked day. */
export const DiaryView = Slot.unique<ComponentType<PaneFacts & { date: string | null }>>("DiaryView");
/** Opens the settings dialog at a tab ("appearance" by default). */
export const openSettings = Slot.unique<(tab?: string) => void>("openSettings");
/** Opens the command palette with an initial query; does nothing while one is open. */
export const openPalette = Slot.unique<(query?: string) => void>("openPalette");
/** A command another feature adds to the palette's command list. */
export interface PaletteCommand {
  readonly id: string;
  /** Fixed, or read from the window's state whenever the palette builds its list. */
  readonly label: string | ((state: AppState) => string);
  readonly hint?: string;
  /** A name of the toolkit's icon set; an unknown one shows the generic command icon. */
  readonly icon: string;
  /** Listed only while this holds (always when absent); asked like `label`. */
  readonly when?: (state: AppState) => boolean;
  /** "settings" lists it right after the settings command; by default it follows the appearance commands. */
  readonly place?: "settings";
  /** Runs with the window's services, since a command runs outside any view. */
  readonly run: (services: Services) => void;
}
export const paletteCommands = Slot.list<PaletteCommand>("paletteCommands");
/** Opens or starts today's diary entry. */
export const openTodayDiary = Slot.unique<() => void>("openTodayDiary");
/** Starts today's diary entry with a text and caret (always a new entry). */
export const startDiaryWith = Slot.unique<(content: string, caret: number | null) => void>("startDiaryWith");
export const builtInTemplates = Slot.unique<() => readonly BuiltInTemplate[]>("builtInTemplates");
/** Expands a template body's placeholders into a text and a caret offset. */
export const expandTemplate = Slot.unique<(body: string) => { text: string; caret: number | null }>("expandTemplate");
/** Exports one note as a file the user saves. */
export const exportNote = Slot.unique<(repo: Repo, note: Note) => void>("exportNote");
/** Makes a picture file ready for storing (scaled, re-encoded, hashed). */
export const prepareImage = Slot.unique<ImagePreparer>("prepareImage");
/** The compact sync dot of narrow pane headers. */
export const SyncDot = Slot.unique<ComponentType>("SyncDot");
/** The sidebar's sync chip. */
export const SyncChip = Slot.unique<ComponentType<{ onNavigate: () => void }>>("SyncChip");
export const SyncBanner = Slot.unique<ComponentType>("SyncBanner");
/** The thumbnail address of a stored picture, or null when its bytes are not stored. */
export const thumbnailUrl = Slot.unique<(repo: Repo, hash: string) => Promise<string | null>>("thumbnailUrl");
/** The mood face of a diary entry; muted draws it in the theme's quiet colours. */
export const MoodFace = Slot.unique<ComponentType<{ mood: number; size?: number; muted?: boolean }>>("MoodFace");

/** A tab that a feature adds to the settings dialog, placed by its order; its pane loads when first shown. */
export interface SettingsTab {
  readonly id: string;
  readonly label: string;
  readonly load: () => Promise<ComponentType>;
}
export const settingsTabs = Slot.ordered<SettingsTab>("settingsTabs");
/** Rows of the settings dialog's data pane (export, import), drawn after its figures. */
export const dataRows = Slot.ordered<ComponentType>("dataRows");
/** The about pane's manual update check row (desktop edition only). */
export const updateRows = Slot.unique<ComponentType<{ host: Host }>>("updateRows");
/** Starts the automatic update check once the workspace shows. */
export const startUpdateChecks = Slot.unique<(host: Host) => void>("startUpdateChecks");
