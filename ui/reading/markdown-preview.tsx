// The formatted preview of a note: the rendered HTML plus the clicks and keys that make it part
// of the notebook (boxes tick the source, chips open notes and tags, outside links leave the app).

import "./preview.css";
import type { JSX } from "preact";
import { useMemo } from "preact/hooks";
import { appStore, goToNote, showScope, useServices, type Host } from "../app";
import { showToast } from "../toolkit";
import type { PreviewProps } from "../editor/pane-slots";
import { previewTaskLines } from "./preview-tasks";
import { renderNoteHtml } from "./render";

export const MISSING_NOTE = "这篇笔记不存在，可能已经被删除了";
const EXTERNAL = /^https?:$/;
/** Schemes the browser may follow itself; any other address would navigate the app away. */
const LEFT_TO_BROWSER = /^(?:mailto|tel):$/;

export function MarkdownPreview({ text, onToggleTask }: PreviewProps): JSX.Element {
  const html = useMemo(() => renderNoteHtml(text), [text]);
  const { host } = useServices();

  function onClick(e: MouseEvent): void {
    const target = e.target as Element;
    const root = e.currentTarget as HTMLElement;
    if (target instanceof HTMLInputElement && target.dataset.task !== undefined) {
      // The box never changes by itself: its new state comes with the re-rendered text.
      e.preventDefault();
      const boxes = root.querySelectorAll("input[data-task]");
      const lines = previewTaskLines(text, boxes.length);
      if (lines && onToggleTask) onToggleTask(lines[Number(target.dataset.task)]);
      return;
    }
    if (follow(target)) {
      e.preventDefault();
      return;
    }
    const link = target.closest<HTMLAnchorElement>("a[href]");
    if (link) openLink(e, link, host);
  }

  function onKeyDown(e: KeyboardEvent): void {
    if ((e.key === "Enter" || e.key === " ") && follow(e.target as Element)) e.preventDefault();
  }

  return <div class="prose" onClick={onClick} onKeyDown={onKeyDown} dangerouslySetInnerHTML={{ __html: html }} />;
}

/** Opens what a note link or tag chip at `target` points to; false when it is neither. */
function follow(target: Element): boolean {
  const note = target.closest<HTMLElement>(".note-link");
  if (note) {
    const id = note.dataset.noteId ?? "";
    if (appStore.get().notes.has(id)) goToNote(id);
    else showToast(MISSING_NOTE, { tone: "error" });
    return true;
  }
  const tag = target.closest<HTMLElement>(".tag-chip");
  if (tag) {
    showScope({ kind: "tag", tag: tag.dataset.tag ?? "" });
    return true;
  }
  return false;
}

function openLink(e: MouseEvent, link: HTMLAnchorElement, host: Host): void {
  const protocol = link.protocol;
  if (EXTERNAL.test(protocol)) {
    // In a browser the link's own target opens a new tab; the desktop window has no tabs.
    if (!host.desktop) return;
    e.preventDefault();
    if (host.openExternal)
      void host.openExternal(link.href).catch(() => showToast("打不开这个链接", { tone: "error" }));
    else window.open(link.href, "_blank", "noopener,noreferrer");
  } else if (!LEFT_TO_BROWSER.test(protocol)) {
    e.preventDefault();
  }
}
