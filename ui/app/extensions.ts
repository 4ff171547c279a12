// Workspace features that live in their own modules (diary, templates, command palette, settings
// dialog, export) and plug in here at start. Until one registers, the frame offers what it can
// without it; nothing here ever fails for a missing feature.

import type { ComponentType } from "preact";
import type { Note } from "../../core/index";
import type { LayoutMode } from "./layout";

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

export interface WorkspaceExtensions {
  /** The diary view of the list pane, given the picked day. */
  DiaryView?: ComponentType<PaneFacts & { date: string | null }>;
  /** Opens the settings dialog at a tab ("appearance" by default). */
  openSettings?: (tab?: string) => void;
  openPalette?: () => void;
  /** Opens or starts today's diary entry. */
  openTodayDiary?: () => void;
  /** Starts today's diary entry with a text and caret (always a new entry). */
  startDiaryWith?: (content: string, caret: number | null) => void;
  builtInTemplates?: () => readonly BuiltInTemplate[];
  /** Expands a template body's placeholders into a text and a caret offset. */
  expandTemplate?: (body: string) => { text: string; caret: number | null };
  exportNote?: (note: Note) => void;
  /** The compact sync dot of narrow pane headers and the sidebar's sync chip. */
  SyncDot?: ComponentType;
  SyncChip?: ComponentType<{ onNavigate: () => void }>;
  SyncBanner?: ComponentType;
  /** A ready thumbnail address for the note's first image, or null until one is cached. */
  thumbnailUrl?: (note: Note) => string | null;
  /** The mood face of a diary entry. */
  MoodFace?: ComponentType<{ mood: number; size: number }>;
}

/** The registered features; read at use, so registering later still takes effect on the next render. */
export const extensions: WorkspaceExtensions = {};

export function registerExtensions(more: Partial<WorkspaceExtensions>): void {
  Object.assign(extensions, more);
}
