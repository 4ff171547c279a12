// The workspace frame: sidebar, list pane and note pane laid out for the window's width; the
// window title; the window-level shortcuts.

import type { JSX } from "preact";
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { displayTitle } from "../../core/index";
import { startNote } from "../actions/note-actions";
import { appStore } from "../app/app-store";
import { registry } from "../app/registry";
import * as slots from "../app/slots";
import { type PaneFacts } from "../app/slots";
import { useAppState, useRoute } from "../app/hooks";
import { useServices } from "../app/services";
import { trackVisualViewport, useLayoutMode } from "../app/layout";
import { ListPane } from "./list-pane";
import { followRoute } from "../app/nav";
import { EditorPane } from "../editor/editor-pane";
import { SCOPE_ALL } from "../app/route";
import { mark } from "./startup";
import { BottomBar, EmptyEditor, NavDrawer, Sidebar } from "./sidebar";
import { Icon } from "../toolkit/icons";
import { ModalLayers, ModalStack } from "../toolkit/modal-stack";
import { Toasts } from "../toolkit/toast";

export const APP_NAME = "Tamblor";

/** The window title for a note's display title. */
export function windowTitle(shown: string): string {
  return shown !== "" && shown !== "无标题" ? `${shown} · ${APP_NAME}` : APP_NAME;
}

export function Workspace(): JSX.Element {
  const layout = useLayoutMode();
  const route = useRoute();
  const desktop = useServices().host.desktop;
  const sidebarCollapsed = useAppState((s) => s.settings.sidebarCollapsed);
  // Only the display title: the frame need not redraw when the open note's text changes.
  const shownTitle = useAppState((s) => {
    const open =
      route.note === null ? null : (s.notes.get(route.note) ?? (s.draft?.id === route.note ? s.draft : null));
    return open ? displayTitle(open.title, open.content) : "";
  });
  const folderMissing = useAppState(
    (s) => route.scope.kind === "folder" && s.folders.get(route.scope.id)?.deletedAt !== null,
  );
  // Only the first screen's notes are in yet: the list is still filling.
  const partial = useAppState((s) => s.firstScreen !== null);
  const [zenOn, setZenOn] = useState(false);
  // What the window's Escape sees: set with the state, so a key before the redraw still finds it.
  const zenNow = useRef(false);
  const setZen = useCallback((on: boolean) => {
    zenNow.current = on;
    setZenOn(on);
  }, []);
  const [drawer, setDrawer] = useState(false);

  const hasNote = route.note !== null;
  const showSide = layout === "wide" && !sidebarCollapsed;
  const zen = zenOn && hasNote && layout !== "narrow";
  zenNow.current = zen;

  useEffect(() => {
    mark("tb-frame");
    return trackVisualViewport();
  }, []);
  useEffect(() => {
    if (layout === "wide") setDrawer(false);
  }, [layout]);
  useEffect(() => {
    if (!hasNote) setZen(false);
  }, [hasNote]);
  useEffect(() => {
    // A folder scope whose folder vanished or went to the trash falls back to all notes.
    if (folderMissing) followRoute(route, { scope: SCOPE_ALL, note: route.note });
  }, [folderMissing, route]);

  useEffect(() => {
    document.title = windowTitle(shownTitle);
  }, [shownTitle]);

  // A layout effect, so the global keys work from the frame the window first draws.
  useLayoutEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented) return;
      const layered = ModalStack.isOpen();
      if (e.key === "Escape") {
        if (zenNow.current && !layered) setZen(false);
        return;
      }
      if (!(e.metaKey || e.ctrlKey) || layered) return;
      const openPalette = registry.get(slots.openPalette);
      const openSettings = registry.get(slots.openSettings);
      if (e.code === "KeyK" && !e.shiftKey && !e.altKey && openPalette) {
        e.preventDefault();
        openPalette();
      } else if ((e.key === "," || e.code === "Comma") && !e.shiftKey && !e.altKey && openSettings) {
        e.preventDefault();
        openSettings("appearance");
      } else if (e.code === "KeyN" && !e.shiftKey && (desktop || e.altKey)) {
        e.preventDefault();
        startNote();
      }
    };
    addEventListener("keydown", onKey);
    return () => removeEventListener("keydown", onKey);
  }, [desktop, setZen]);

  const openDrawer = useCallback(() => setDrawer(true), []);
  const closeDrawer = useCallback(() => setDrawer(false), []);
  const showSidebar = useCallback(() => appStore.updateSettings({ sidebarCollapsed: false }), []);
  const facts: PaneFacts = { layout, sidebarHidden: !showSide, openDrawer, showSidebar };
  const fabScope = route.scope.kind === "all" || route.scope.kind === "folder" || route.scope.kind === "tag";

  const cls = ["app", `layout-${layout}`, showSide && "has-side", zen && "is-zen", hasNote && "has-note"]
    .filter(Boolean)
    .join(" ");
  return (
    <div class={cls}>
      {showSide && (
        <Sidebar
          drawer={false}
          onNavigate={() => {}}
          onCollapse={() => appStore.updateSettings({ sidebarCollapsed: true })}
        />
      )}
      <section class="list-pane" aria-label="笔记列表" aria-busy={partial ? "true" : undefined}>
        <ListPane facts={facts} />
      </section>
      <main class="note-pane">
        {route.note !== null ? (
          <EditorPane key={route.note} noteId={route.note} layout={layout} zen={zen} setZen={setZen} />
        ) : (
          <EmptyEditor />
        )}
      </main>
      {layout === "narrow" && !hasNote && <BottomBar onMore={openDrawer} />}
      {layout === "narrow" && !hasNote && fabScope && (
        <button type="button" class="fab" aria-label="新建笔记" title="新建笔记" onClick={() => startNote()}>
          <Icon name="plus" size={24} />
        </button>
      )}
      {layout !== "wide" && drawer && <NavDrawer onClose={closeDrawer} />}
      <ModalLayers />
      <Toasts />
    </div>
  );
}
