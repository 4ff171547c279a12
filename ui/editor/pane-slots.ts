// Where features built elsewhere plug into the editor pane: the formatted preview, the images
// and the version history (export, moving and mood faces come from the workspace's slots). The
// pane shows the button or menu entry of a feature only once its slot is filled, so it works on
// its own.

import type { ComponentChildren } from "preact";
import type { Repo } from "../../core/index";
import { Slot } from "../app/registry";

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

/** Renders the formatted preview of a text. */
export const renderPreview = Slot.unique<(props: PreviewProps) => ComponentChildren>("renderPreview");
/** Stores image files as attachments of a stored note. */
export const attachImages =
  Slot.unique<(repo: Repo, noteId: string, files: File[]) => Promise<AttachResult>>("attachImages");
/** Renders the strip of a stored note's images; picked files go to `onFiles`. */
export const renderImageStrip =
  Slot.unique<(noteId: string, readOnly: boolean, onFiles: (files: File[]) => void) => ComponentChildren>(
    "renderImageStrip",
  );
/** Opens the version history of a stored note. */
export const openHistory = Slot.unique<(noteId: string) => void>("openHistory");
