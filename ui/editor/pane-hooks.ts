// Where features that are built elsewhere plug into the editor pane: the formatted preview, the
// images and the version history (export, moving and mood faces come from the workspace's own
// extension points). Each is optional; the pane shows the
// button or menu entry of a feature only once its hook is set, so the pane works on its own.

import type { ComponentChildren } from "preact";

/** What the preview is given. */
export interface PreviewProps {
  text: string;
  /** Absent when read-only: the check boxes then do not toggle. */
  onToggleTask?: (line: number) => void;
}

/** The outcome of attaching images. */
export interface AttachResult {
  added: number;
  /** Chinese messages, in order; the pane shows the first two. */
  errors: string[];
}

/** The optional features of the pane. */
export interface PaneHooks {
  /** Renders the formatted preview of a text. */
  renderPreview?: (props: PreviewProps) => ComponentChildren;
  /** Stores image files as attachments of a stored note. */
  attachImages?: (noteId: string, files: File[]) => Promise<AttachResult>;
  /** Renders the strip of a stored note's images. */
  renderImageStrip?: (noteId: string, readOnly: boolean) => ComponentChildren;
  /** Opens the version history of a stored note. */
  openHistory?: (noteId: string) => void;

}

const hooks: PaneHooks = {};

/** Plugs features into every pane opened from now on. */
export function providePaneHooks(more: PaneHooks): void {
  Object.assign(hooks, more);
}

/** The features plugged in so far. */
export function paneHooks(): Readonly<PaneHooks> {
  return hooks;
}
