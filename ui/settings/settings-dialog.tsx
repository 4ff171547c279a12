// The settings dialog: a column of tabs and the chosen tab's pane. Tabs of other features come
// through the registry and take their place among the dialog's own by their order.

import type { ComponentType, JSX } from "preact";
import "./settings.css";
import { lazy, Suspense } from "preact/compat";
import { useRef, useState } from "preact/hooks";
import { registry } from "../app/index";
import * as slots from "../app/slots";
import { Button, Dialog, Icon, type IconName } from "../toolkit/index";
import { AboutPane, AppearancePane, DataPane, EditorPane } from "./panes";

interface Tab {
  readonly id: string;
  readonly label: string;
  readonly icon: IconName;
  readonly Pane: ComponentType;
  readonly order: number;
}

const OWN_TABS: readonly Tab[] = [
  { id: "appearance", label: "外观", icon: "palette", Pane: AppearancePane, order: 10 },
  { id: "editor", label: "编辑器", icon: "edit", Pane: EditorPane, order: 20 },
  { id: "data", label: "数据", icon: "database", Pane: DataPane, order: 40 },
  { id: "about", label: "快捷键与关于", icon: "keyboard", Pane: AboutPane, order: 60 },
];

/** Where a contributed tab goes: the sync tab after the editor, the phrases before the about pane. */
const CONTRIBUTED_ORDER: Readonly<Record<string, number>> = { sync: 30, phrases: 50 };
const CONTRIBUTED_ICON: Readonly<Record<string, IconName>> = { sync: "cloud", phrases: "template" };
const OTHER_ORDER = 55;

// One lazy pane per contributed tab, made once, so switching tabs does not load it again.
const panes = new Map<string, ComponentType>();

function paneOf(t: slots.SettingsTab): ComponentType {
  const known = panes.get(t.id);
  if (known) return known;
  const pane: ComponentType = lazy(() => t.load().then((C) => ({ default: C })));
  panes.set(t.id, pane);
  return pane;
}

export function settingsTabs(): readonly Tab[] {
  const extra = registry.get(slots.settingsTabs).map((t) => ({
    id: t.id,
    label: t.label,
    icon: CONTRIBUTED_ICON[t.id] ?? "settings",
    Pane: paneOf(t),
    order: CONTRIBUTED_ORDER[t.id] ?? OTHER_ORDER,
  }));
  return [...OWN_TABS, ...extra].sort((a, b) => a.order - b.order);
}

export function SettingsDialog({ tab, close }: { tab: string; close: () => void }): JSX.Element {
  const tabs = settingsTabs();
  const [current, setCurrent] = useState(tabs.some((t) => t.id === tab) ? tab : "appearance");
  const panel = useRef<HTMLDivElement>(null);
  const shown = tabs.find((t) => t.id === current) ?? tabs[0];
  const pick = (id: string) => {
    setCurrent(id);
    panel.current?.scrollTo({ top: 0 });
  };
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
    e.preventDefault();
    const i = tabs.findIndex((t) => t.id === current);
    const next = tabs[(i + (e.key === "ArrowDown" ? 1 : tabs.length - 1)) % tabs.length];
    pick(next.id);
    queueMicrotask(() => document.getElementById(`settings-tab-${next.id}`)?.focus());
  };
  return (
    // Named with the shown tab, so the dialog is announced with the section it opened at.
    <Dialog title={`设置：${shown.label}`} bare size="xl" className="settings" onClose={close}>
      <div class="settings-layout">
        <nav class="settings-nav">
          <h2>设置</h2>
          <div role="tablist" aria-label="设置分类" aria-orientation="vertical" onKeyDown={onKeyDown}>
            {tabs.map((t) => (
              <button
                key={t.id}
                id={`settings-tab-${t.id}`}
                type="button"
                role="tab"
                aria-selected={t.id === current}
                aria-controls="settings-panel"
                tabIndex={t.id === current ? 0 : -1}
                class={t.id === current ? "is-on" : ""}
                onClick={() => pick(t.id)}
              >
                <Icon name={t.icon} size={17} />
                <span>{t.label}</span>
              </button>
            ))}
          </div>
          <Button variant="ghost" onClick={close}>
            完成
          </Button>
        </nav>
        <div
          ref={panel}
          id="settings-panel"
          class="settings-panel"
          role="tabpanel"
          // Reachable by Tab, so a pane without controls (the shortcut list) still scrolls by keys.
          tabIndex={0}
          aria-labelledby={`settings-tab-${shown.id}`}
        >
          <h2>{shown.label}</h2>
          <Suspense fallback={<span class="spinner" role="status" aria-label="正在读取" />}>
            <shown.Pane />
          </Suspense>
        </div>
      </div>
    </Dialog>
  );
}
