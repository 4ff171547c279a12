// Navigation: the sidebar (also the drawer), the bottom bar of the narrow layout, and the
// editor column's empty state.

import type { JSX } from "preact";
import { useEffect, useLayoutEffect, useState } from "preact/hooks";
import type { FolderNode } from "../../core/index";
import { dropNoteOn, FolderActions, startNote } from "../actions/note-actions";
import { appStore } from "../app/app-store";
import { registry } from "../app/registry";
import * as slots from "../app/slots";
import { useAppState, useRoute, useSidebarFigures } from "../app/hooks";
import { useServices } from "../app/services";
import { modLabel } from "../app/host";
import { Icon, Logo, type IconName } from "../toolkit/icons";
import { folderMenu, tagMenu } from "./menus";
import { NOTE_DRAG_TYPE } from "./note-card";
import { showScope } from "../app/nav";
import { sameScope, SCOPE_ALL, type Scope } from "../app/route";
import { MODE_LABELS, type ThemeMode } from "../app/settings";
import { Button, IconButton } from "../toolkit/controls";
import { ModalStack } from "../toolkit/modal-stack";
import { FIRST_FOLDER_ROWS, leadingFolders } from "./tree-rows";
import { showToast } from "../toolkit/toast";

const TAGS_SHOWN = 12;
const NEXT_MODE: Readonly<Record<ThemeMode, ThemeMode>> = { system: "light", light: "dark", dark: "system" };
const MODE_ICON: Readonly<Record<ThemeMode, IconName>> = { system: "monitor", light: "sun", dark: "moon" };

/** Drop-target behaviour for sidebar rows that take a dragged note. */
function useDropTarget(folderId: string | null) {
  const { repo } = useServices();
  const [over, setOver] = useState(false);
  const accepts = (e: DragEvent) => e.dataTransfer?.types.includes(NOTE_DRAG_TYPE) === true;
  return {
    over,
    handlers: {
      onDragOver: (e: DragEvent) => {
        if (!accepts(e)) return;
        e.preventDefault();
        if (e.dataTransfer) e.dataTransfer.dropEffect = "move";
        setOver(true);
      },
      onDragLeave: () => setOver(false),
      onDrop: (e: DragEvent) => {
        setOver(false);
        if (!accepts(e)) return;
        e.preventDefault();
        const id = e.dataTransfer?.getData(NOTE_DRAG_TYPE);
        if (id) void dropNoteOn(repo, id, folderId);
      },
    },
  };
}

function NavRow(p: {
  icon: IconName;
  label: string;
  count?: number;
  active: boolean;
  onClick: () => void;
  drop?: { folderId: string | null };
}): JSX.Element {
  const drop = useDropTarget(p.drop?.folderId ?? null);
  return (
    <button
      type="button"
      class={`nav-row${p.active ? " is-active" : ""}${drop.over ? " is-drop" : ""}`}
      aria-current={p.active ? "page" : undefined}
      onClick={p.onClick}
      {...(p.drop ? drop.handlers : {})}
    >
      <Icon name={p.icon} size={17} />
      <span class="nav-label">{p.label}</span>
      {p.count !== undefined && p.count > 0 && <span class="nav-count">{p.count}</span>}
    </button>
  );
}

function FolderRow(p: {
  node: FolderNode;
  scope: Scope;
  collapsed: readonly string[];
  go: (s: Scope) => void;
  totals: ReadonlyMap<string, number>;
}): JSX.Element {
  const { repo } = useServices();
  const { node } = p;
  const id = node.folder.id;
  const active = p.scope.kind === "folder" && p.scope.id === id;
  const hasChildren = node.children.length > 0;
  const expanded = hasChildren && !p.collapsed.includes(id);
  const drop = useDropTarget(id);
  const toggle = () => {
    const list = appStore.get().settings.collapsedFolders;
    appStore.updateSettings({ collapsedFolders: list.includes(id) ? list.filter((x) => x !== id) : [...list, id] });
  };
  return (
    <li>
      <div
        class={`nav-row folder-row${active ? " is-active" : ""}${drop.over ? " is-drop" : ""}`}
        style={`--depth:${node.depth}`}
        {...drop.handlers}
      >
        {hasChildren ? (
          <button
            type="button"
            class="folder-caret"
            aria-label={expanded ? "折叠" : "展开"}
            aria-expanded={expanded}
            onClick={toggle}
          >
            <Icon name={expanded ? "chevronDown" : "chevronRight"} size={13} />
          </button>
        ) : (
          <span class="folder-caret" aria-hidden="true" />
        )}
        <button
          type="button"
          class="folder-main"
          aria-current={active ? "page" : undefined}
          onClick={() => p.go({ kind: "folder", id })}
        >
          <Icon name={active || expanded ? "folderOpen" : "folder"} size={17} />
          <span class="nav-label">{node.folder.name}</span>
          {(p.totals.get(id) ?? 0) > 0 && <span class="nav-count">{p.totals.get(id)}</span>}
        </button>
        <button
          type="button"
          class="row-more"
          aria-label={`「${node.folder.name}」的更多操作`}
          title="更多操作"
          aria-haspopup="menu"
          onClick={(e) => void folderMenu(repo, id, e.currentTarget as Element)}
        >
          <Icon name="more" size={16} />
        </button>
      </div>
      {expanded && (
        <ul class="folder-children">
          {node.children.map((c) => (
            <FolderRow key={c.folder.id} node={c} scope={p.scope} collapsed={p.collapsed} go={p.go} totals={p.totals} />
          ))}
        </ul>
      )}
    </li>
  );
}

function GroupHead(p: {
  label: string;
  group: "folders" | "tags";
  collapsed: boolean;
  children?: JSX.Element;
}): JSX.Element {
  const toggle = () => {
    const list = appStore.get().settings.collapsedGroups;
    appStore.updateSettings({
      collapsedGroups: list.includes(p.group) ? list.filter((x) => x !== p.group) : [...list, p.group],
    });
  };
  return (
    <div class="group-head">
      <button type="button" class="group-toggle" aria-expanded={!p.collapsed} onClick={toggle}>
        <Icon name={p.collapsed ? "chevronRight" : "chevronDown"} size={12} />
        {p.label}
      </button>
      {p.children}
    </div>
  );
}

export function ThemeSwitch(): JSX.Element {
  const mode = useAppState((s) => s.settings.mode);
  const label = MODE_LABELS[mode];
  return (
    <IconButton
      label={`外观：${label}（点击切换）`}
      icon={MODE_ICON[mode]}
      onClick={() => {
        const next = NEXT_MODE[mode];
        appStore.updateSettings({ mode: next });
        showToast(`外观已切换为「${MODE_LABELS[next]}」`);
      }}
    />
  );
}

export function Sidebar(p: { drawer: boolean; onNavigate: () => void; onCollapse?: () => void }): JSX.Element {
  const { repo, host } = useServices();
  const { index, counts } = useSidebarFigures();
  const route = useRoute();
  const settings = useAppState((s) => s.settings);
  const [allTags, setAllTags] = useState(false);
  // A long tree is drawn whole only after the first paint: rows below the fold can wait a frame.
  const [wholeTree, setWholeTree] = useState(false);
  useEffect(() => setWholeTree(true), []);
  const tree = wholeTree
    ? index.tree
    : index.tree.slice(0, leadingFolders(index.tree, settings.collapsedFolders, FIRST_FOLDER_ROWS));
  const scope = route.scope;
  const go = (s: Scope) => {
    showScope(s);
    p.onNavigate();
  };
  const foldersCollapsed = settings.collapsedGroups.includes("folders");
  const tagsCollapsed = settings.collapsedGroups.includes("tags");
  const tags = allTags ? counts.tags : counts.tags.slice(0, TAGS_SHOWN);
  const SyncChip = registry.get(slots.SyncChip);
  const mod = modLabel();

  return (
    <aside class={`sidebar${p.drawer ? " is-drawer" : ""}`} aria-label="导航">
      <div class="side-head">
        {host.macDesktop && <div class="drag-region" data-tb-drag="" />}
        <Logo size={26} />
        <span class="brand">Tamblor</span>
        {!p.drawer && p.onCollapse && <IconButton label="收起侧栏" icon="sidebar" onClick={p.onCollapse} />}
      </div>
      <div class="side-actions">
        <Button
          variant="primary"
          full
          icon="plus"
          onClick={() => {
            startNote();
            p.onNavigate();
          }}
        >
          新建笔记
        </Button>
        <button
          type="button"
          class="side-search"
          onClick={() => {
            p.onNavigate();
            registry.get(slots.openPalette)?.();
          }}
        >
          <Icon name="search" size={16} />
          <span>搜索或跳转…</span>
          <kbd>{`${mod} K`}</kbd>
        </button>
      </div>
      <nav class="side-nav" aria-label="分类">
        <NavRow
          icon="notes"
          label="全部笔记"
          count={counts.all}
          active={sameScope(scope, SCOPE_ALL)}
          onClick={() => go(SCOPE_ALL)}
          drop={{ folderId: null }}
        />
        <NavRow
          icon="diary"
          label="日记"
          count={counts.diary}
          active={scope.kind === "diary"}
          onClick={() => go({ kind: "diary", date: null })}
        />
        <NavRow
          icon="todo"
          label="待办"
          count={counts.todos}
          active={scope.kind === "todo"}
          onClick={() => go({ kind: "todo" })}
        />

        <GroupHead label="文件夹" group="folders" collapsed={foldersCollapsed}>
          <IconButton
            label="新建文件夹"
            icon="plus"
            size={15}
            class="group-add"
            onClick={() => void FolderActions.create(repo, null)}
          />
        </GroupHead>
        {!foldersCollapsed &&
          (index.tree.length === 0 ? (
            <p class="side-hint">还没有文件夹。点右上角的 + 建一个，用来整理笔记。</p>
          ) : (
            <ul class="folder-tree">
              {tree.map((n) => (
                <FolderRow
                  key={n.folder.id}
                  node={n}
                  scope={scope}
                  collapsed={settings.collapsedFolders}
                  go={go}
                  totals={counts.folderTotal}
                />
              ))}
            </ul>
          ))}

        {counts.tagKinds > 0 && (
          <>
            <GroupHead label="标签" group="tags" collapsed={tagsCollapsed} />
            {!tagsCollapsed && (
              <ul class="tag-list">
                {tags.map((t) => (
                  <li
                    key={t.tag}
                    class={`nav-row tag-row${scope.kind === "tag" && scope.tag === t.tag ? " is-active" : ""}`}
                  >
                    <button
                      type="button"
                      class="folder-main"
                      aria-current={scope.kind === "tag" && scope.tag === t.tag ? "page" : undefined}
                      onClick={() => go({ kind: "tag", tag: t.tag })}
                    >
                      <Icon name="hash" size={16} />
                      <span class="nav-label">{t.tag}</span>
                      <span class="nav-count">{t.count}</span>
                    </button>
                    <button
                      type="button"
                      class="row-more"
                      aria-label={`标签 ${t.tag} 的更多操作`}
                      title="更多操作"
                      aria-haspopup="menu"
                      onClick={(e) => void tagMenu(repo, t.tag, e.currentTarget as Element)}
                    >
                      <Icon name="more" size={16} />
                    </button>
                  </li>
                ))}
                {counts.tagKinds > TAGS_SHOWN && (
                  <li>
                    <button type="button" class="tags-more" onClick={() => setAllTags((v) => !v)}>
                      {allTags ? "收起" : `显示全部 ${counts.tagKinds} 个标签`}
                    </button>
                  </li>
                )}
              </ul>
            )}
          </>
        )}
        <div class="side-spacer" />
        <NavRow
          icon="trash"
          label="回收站"
          count={counts.trash}
          active={scope.kind === "trash"}
          onClick={() => go({ kind: "trash" })}
        />
      </nav>
      <div class="side-foot">
        {SyncChip ? <SyncChip onNavigate={p.onNavigate} /> : <span class="sync-chip is-off">未登录</span>}
        <div class="side-foot-actions">
          <ThemeSwitch />
          <IconButton
            label={`设置（${mod} ,）`}
            icon="settings"
            onClick={() => {
              p.onNavigate();
              registry.get(slots.openSettings)?.();
            }}
          />
        </div>
      </div>
    </aside>
  );
}

/** The sidebar as an overlay for the narrow and medium layouts. */
export function NavDrawer({ onClose }: { onClose: () => void }): JSX.Element {
  // Listening from the commit, not after the paint: an Escape as the drawer appears closes it.
  useLayoutEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !e.defaultPrevented && !ModalStack.isOpen()) onClose();
    };
    addEventListener("keydown", onKey);
    return () => removeEventListener("keydown", onKey);
  }, [onClose]);
  return (
    <div class="drawer-layer">
      <div class="drawer-scrim" onPointerDown={onClose} />
      <div class="drawer" role="dialog" aria-modal="true" aria-label="导航">
        <Sidebar drawer onNavigate={onClose} />
      </div>
    </div>
  );
}

export function BottomBar({ onMore }: { onMore: () => void }): JSX.Element {
  const { scope } = useRoute();
  const tab = (label: string, icon: IconName, active: boolean, run: () => void) => (
    <button
      type="button"
      class={`tab${active ? " is-active" : ""}`}
      aria-current={active ? "page" : undefined}
      onClick={run}
    >
      <Icon name={icon} size={20} />
      <span>{label}</span>
    </button>
  );
  const notesActive = scope.kind === "all" || scope.kind === "folder" || scope.kind === "tag" || scope.kind === "trash";
  return (
    <nav class="bottom-bar" aria-label="主要页面">
      {tab("笔记", "notes", notesActive, () => showScope(SCOPE_ALL))}
      {tab("日记", "diary", scope.kind === "diary", () => showScope({ kind: "diary", date: null }))}
      {tab("待办", "todo", scope.kind === "todo", () => showScope({ kind: "todo" }))}
      {tab("更多", "more", false, onMore)}
    </nav>
  );
}

export function EmptyEditor(): JSX.Element {
  return (
    <div class="empty-editor">
      <Logo size={64} />
      <h2>写点什么吧</h2>
      <p>从左边选一篇笔记，或者新建一篇。</p>
      <div class="empty-editor-actions">
        <Button variant="primary" icon="plus" onClick={() => startNote()}>
          新建笔记
        </Button>
        <Button
          icon="diary"
          onClick={() => (registry.get(slots.openTodayDiary) ?? (() => showScope({ kind: "diary", date: null })))()}
        >
          写今天的日记
        </Button>
      </div>
      <button type="button" class="hint-key" onClick={() => registry.get(slots.openPalette)?.()}>
        <kbd>{`${modLabel()} K`}</kbd> 搜索笔记、执行命令
      </button>
    </div>
  );
}
