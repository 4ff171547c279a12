// The head of every list-pane view: the drawer or sidebar button, the title, actions.

import type { ComponentChildren, JSX } from "preact";
import { registry } from "../app/registry";
import * as slots from "../app/slots";
import { type PaneFacts } from "../app/slots";
import { useServices } from "../app/services";
import { IconButton } from "../toolkit/controls";

export function PaneHeader(p: {
  facts: PaneFacts;
  title: string;
  subtitle?: string;
  actions?: ComponentChildren;
}): JSX.Element {
  const { layout, sidebarHidden, openDrawer, showSidebar } = p.facts;
  const SyncDot = registry.get(slots.SyncDot);
  const { host } = useServices();
  return (
    <header class="pane-head">
      {host.macDesktop && sidebarHidden && <div class="drag-region" data-tb-drag="" />}
      {layout !== "wide" ? (
        <IconButton label="打开菜单" icon="menu" onClick={openDrawer} />
      ) : sidebarHidden ? (
        <IconButton label="展开侧栏" icon="sidebar" onClick={showSidebar} />
      ) : null}
      <div class="pane-titles">
        <h1 class="pane-title">{p.title}</h1>
        {p.subtitle && <span class="pane-subtitle">{p.subtitle}</span>}
      </div>
      <div class="pane-actions">
        {layout === "narrow" && SyncDot && <SyncDot />}
        {p.actions}
      </div>
    </header>
  );
}
