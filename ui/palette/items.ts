// What the palette lists: the command list built from the notebook's organisation and the
// features present, and the items shown for a query. Pure, so the ranking can be checked alone.

import {
  displayTitle,
  listTimeLabel,
  type DerivedIndex,
  type FolderNode,
  type Note,
  type UserTemplate,
} from "../../core/index";
import type { AppState } from "../app/app-store";
import type { Scope } from "../app/route";
import type { BuiltInTemplate, PaletteCommand } from "../app/slots";
import type { ThemeMode } from "../app/settings";
import { isIconName, type IconName } from "../toolkit/icons";
import { hitSnippet, searchNeedles, type FoundNote, type ParsedQuery } from "../workspace/search";

export interface PaletteItem {
  /** Unique within the palette; the prefix tells the kind. */
  readonly id: string;
  readonly label: string;
  readonly hint?: string;
  readonly icon: IconName;
  readonly run: () => void;
  readonly note?: Note;
  readonly snippet?: string | null;
}

/** The commands shown for an empty query: the first eight of the full list. */
const HOME_IDS: ReadonlySet<string> = new Set([
  "c:new",
  "c:diary",
  "n:all",
  "n:diary",
  "n:todo",
  "n:trash",
  "c:settings",
  "c:sync",
]);
export const RECENT_COUNT = 8;
export const COMMAND_MATCH_LIMIT = 5;
export const SEARCH_LIMIT = 40;
export const SEARCH_SHOWN = 30;

/** A contributed command as one state shows it: its label read, its action bound. */
export interface ContributedCommand {
  readonly id: string;
  readonly label: string;
  readonly hint?: string;
  readonly icon: string;
  readonly place?: "settings";
  readonly run: () => void;
}

/** The contributed commands a state lists, each with its label for that state. */
export function contributedIn(
  commands: readonly PaletteCommand[],
  state: AppState,
): { command: PaletteCommand; label: string }[] {
  return commands
    .filter((c) => c.when?.(state) ?? true)
    .map((c) => ({ command: c, label: typeof c.label === "string" ? c.label : c.label(state) }));
}

/** What the command list is built from; an absent action leaves its command out. */
export interface CommandFacts {
  readonly index: DerivedIndex;
  readonly builtIns: readonly BuiltInTemplate[];
  readonly userTemplates: readonly UserTemplate[];
  /** Commands other features add (sync, export and the like), in the place each asks for. */
  readonly contributed: readonly ContributedCommand[];
  readonly newNote: () => void;
  readonly showScope: (scope: Scope) => void;
  readonly setMode: (mode: ThemeMode) => void;
  readonly startFromTemplate: (body: string, diary: boolean) => void;
  readonly todayDiary: (() => void) | null;
  readonly openSettings: ((tab?: string) => void) | null;
}

function contributedItem(c: ContributedCommand): PaletteItem {
  return { id: c.id, label: c.label, hint: c.hint, icon: isIconName(c.icon) ? c.icon : "keyboard", run: c.run };
}

function* depthFirst(nodes: readonly FolderNode[]): Generator<FolderNode> {
  for (const node of nodes) {
    yield node;
    yield* depthFirst(node.children);
  }
}

function templateItem(
  id: string,
  name: string,
  body: string,
  diary: boolean,
  hint: string,
  f: CommandFacts,
): PaletteItem {
  return {
    id: `tpl:${id}`,
    label: diary ? `写日记：${name}` : `新建：${name}`,
    hint,
    icon: diary ? "diary" : "template",
    run: () => f.startFromTemplate(body, diary),
  };
}

/** The full command list, in its fixed order. */
export function commandList(f: CommandFacts): PaletteItem[] {
  const out: PaletteItem[] = [{ id: "c:new", label: "新建笔记", hint: "写点什么", icon: "plus", run: f.newNote }];
  if (f.todayDiary) out.push({ id: "c:diary", label: "写今天的日记", icon: "diary", run: f.todayDiary });
  out.push(
    { id: "n:all", label: "全部笔记", icon: "notes", run: () => f.showScope({ kind: "all" }) },
    { id: "n:diary", label: "日记", icon: "diary", run: () => f.showScope({ kind: "diary", date: null }) },
    {
      id: "n:todo",
      label: "待办",
      hint: `${f.index.openTodos} 项未完成`,
      icon: "todo",
      run: () => f.showScope({ kind: "todo" }),
    },
    { id: "n:trash", label: "回收站", icon: "trash", run: () => f.showScope({ kind: "trash" }) },
  );
  const settings = f.openSettings;
  if (settings) {
    out.push({
      id: "c:settings",
      label: "设置",
      hint: "外观、编辑器、数据",
      icon: "settings",
      run: () => settings("appearance"),
    });
  }
  for (const c of f.contributed) if (c.place === "settings") out.push(contributedItem(c));
  out.push(
    { id: "c:light", label: "切换到浅色外观", icon: "sun", run: () => f.setMode("light") },
    { id: "c:dark", label: "切换到深色外观", icon: "moon", run: () => f.setMode("dark") },
    { id: "c:system", label: "外观跟随系统", icon: "monitor", run: () => f.setMode("system") },
  );
  for (const c of f.contributed) if (c.place !== "settings") out.push(contributedItem(c));
  for (const { folder } of depthFirst(f.index.tree)) {
    out.push({
      id: `f:${folder.id}`,
      label: f.index.folderPath.get(folder.id) ?? folder.name,
      hint: "文件夹",
      icon: "folder",
      run: () => f.showScope({ kind: "folder", id: folder.id }),
    });
  }
  for (const { tag, count } of f.index.tags) {
    out.push({
      id: `t:${tag}`,
      label: `#${tag}`,
      hint: `${count} 篇`,
      icon: "hash",
      run: () => f.showScope({ kind: "tag", tag }),
    });
  }
  for (const t of f.builtIns) out.push(templateItem(t.id, t.name, t.body, t.diary, "模板", f));
  for (const t of f.userTemplates) out.push(templateItem(t.id, t.name, t.content, t.diary, "我的模板", f));
  return out;
}

function noteItem(
  prefix: "r" | "s",
  note: Note,
  now: number,
  open: (id: string) => void,
  snippet?: string | null,
): PaletteItem {
  return {
    id: `${prefix}:${note.id}`,
    label: displayTitle(note.title, note.content),
    hint: listTimeLabel(note.updatedAt, now),
    icon: note.diaryDate !== null ? "diary" : "notes",
    run: () => open(note.id),
    note,
    snippet,
  };
}

// Command items live as long as their list: each label is lower-cased once, not per keystroke.
const lowerLabels = new WeakMap<PaletteItem, string>();

function lowerLabel(item: PaletteItem): string {
  let key = lowerLabels.get(item);
  if (key === undefined) {
    key = item.label.toLowerCase();
    lowerLabels.set(item, key);
  }
  return key;
}

export interface Shown {
  readonly items: readonly PaletteItem[];
  /** The words to highlight in note labels and snippets. */
  readonly needles: readonly string[];
}

/** The note search: `findNotes`, or a narrowing finder that reads less as the user types on. */
export type Finder = (notes: readonly Note[], query: string) => { hits: FoundNote[]; query: ParsedQuery };

/**
 * The items shown for a query over the command list and the live notes, newest first: the
 * recent ones are then the first few, and hits of one score need no sorting.
 */
export function shownItems(
  commands: readonly PaletteItem[],
  live: readonly Note[],
  query: string,
  find: Finder,
  open: (id: string) => void,
  now: number,
): Shown {
  const q = query.trim();
  if (q === "") {
    const home = commands.filter((c) => HOME_IDS.has(c.id));
    return { items: [...home, ...live.slice(0, RECENT_COUNT).map((n) => noteItem("r", n, now, open))], needles: [] };
  }
  const lower = q.toLowerCase();
  const matched: PaletteItem[] = [];
  for (const c of commands) {
    if (!lowerLabel(c).includes(lower)) continue;
    matched.push(c);
    if (matched.length === COMMAND_MATCH_LIMIT) break;
  }
  // Of the search's first SEARCH_LIMIT hits only the first SEARCH_SHOWN are drawn, and only
  // those get an excerpt.
  const found = find(live, q);
  const hits = found.hits
    .slice(0, Math.min(SEARCH_LIMIT, SEARCH_SHOWN))
    .map((h) => noteItem("s", h.note, now, open, hitSnippet(h)));
  return { items: [...matched, ...hits], needles: searchNeedles(found.query) };
}
