// Device preferences: what this browser or window looks like and how its lists are ordered.
// Kept in local storage, never in the notebook and never synchronised; every read validates
// each field on its own so a damaged or outdated record never breaks the interface.

/** Local storage key of the settings. */
export const SETTINGS_KEY = "tb.settings";
/** Local storage key of the boot record that the page's boot script reads. */
export const BOOT_KEY = "tb.boot";
/** The program's version, as the interface shows it. */
export const APP_VERSION = "0.1.0";

export type ThemeMode = "system" | "light" | "dark";
export type EditorFont = "serif" | "sans" | "mono";
export type EditorWidth = "narrow" | "normal" | "wide";
export type FocusMode = "off" | "line" | "paragraph";
export type SortOrder = "updated" | "created" | "title";
export type ListLayout = "list" | "grid";
export type SidebarGroup = "folders" | "tags";

export interface Paper {
  readonly id: string;
  readonly name: string;
  readonly light: string;
  readonly dark: string;
}

/** Page papers: display name and the page's theme colour in light and dark. */
export const PAPERS: readonly Paper[] = [
  { id: "default", name: "暖纸", light: "#F6F2EA", dark: "#151310" },
  { id: "parchment", name: "羊皮纸", light: "#F1E7D0", dark: "#1A150D" },
  { id: "sage", name: "竹青", light: "#E9EFE6", dark: "#111613" },
  { id: "mist", name: "雾蓝", light: "#EDF0F4", dark: "#12151A" },
  { id: "pure", name: "素白", light: "#FFFFFF", dark: "#000000" },
];

/** Accent colours: display name and colour in light and dark. */
export const ACCENTS: readonly Paper[] = [
  { id: "pine", name: "松针", light: "#2E6F5D", dark: "#6CC3A8" },
  { id: "ink", name: "墨色", light: "#262320", dark: "#EFE9DE" },
  { id: "rose", name: "玫瑰", light: "#B5435A", dark: "#EE8FA3" },
  { id: "indigo", name: "靛青", light: "#3B55A5", dark: "#9DB0F3" },
  { id: "amber", name: "琥珀", light: "#B5701B", dark: "#F0B25A" },
  { id: "plum", name: "紫藤", light: "#7A4A93", dark: "#CFA2E6" },
];

export interface Settings {
  readonly mode: ThemeMode;
  readonly paper: string;
  readonly accent: string;
  readonly editorFont: EditorFont;
  readonly fontSize: number;
  readonly lineHeight: number;
  readonly editorWidth: EditorWidth;
  readonly focusMode: FocusMode;
  readonly typewriter: boolean;
  readonly spellcheck: boolean;
  readonly sort: SortOrder;
  readonly layout: ListLayout;
  readonly collapsedFolders: readonly string[];
  readonly collapsedGroups: readonly string[];
  readonly sidebarCollapsed: boolean;
  readonly autoUpdate: boolean;
  readonly lastUpdateCheck: number;
  readonly skippedUpdate: string;
}

/** What the boot script needs to colour the page before the program has loaded. */
export interface BootRecord {
  readonly mode: ThemeMode;
  readonly paper: string;
  readonly accent: string;
}

export const FONT_SIZE_MIN = 13;
export const FONT_SIZE_MAX = 26;
export const LINE_HEIGHT_MIN = 1.3;
export const LINE_HEIGHT_MAX = 2.4;
const SKIPPED_UPDATE_MAX = 40;

export const DEFAULT_SETTINGS: Settings = Object.freeze({
  mode: "system",
  paper: "default",
  accent: "pine",
  editorFont: "serif",
  fontSize: 17,
  lineHeight: 1.8,
  editorWidth: "normal",
  focusMode: "off",
  typewriter: false,
  spellcheck: false,
  sort: "updated",
  layout: "list",
  collapsedFolders: Object.freeze([]),
  collapsedGroups: Object.freeze([]),
  sidebarCollapsed: false,
  autoUpdate: true,
  lastUpdateCheck: 0,
  skippedUpdate: "",
});

function oneOf<T extends string>(value: unknown, allowed: readonly T[], fallback: T): T {
  return typeof value === "string" && (allowed as readonly string[]).includes(value) ? (value as T) : fallback;
}

function clamped(value: unknown, min: number, max: number, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) ? Math.min(max, Math.max(min, value)) : fallback;
}

function strings(value: unknown): readonly string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
}

const ids = (list: readonly Paper[]) => list.map((p) => p.id);

/** Builds a fresh `Settings` from any parsed value, taking each field through its own rule. */
export function validateSettings(raw: unknown): Settings {
  const r: Record<string, unknown> =
    raw !== null && typeof raw === "object" && !Array.isArray(raw) ? (raw as Record<string, unknown>) : {};
  const d = DEFAULT_SETTINGS;
  return {
    mode: oneOf(r.mode, ["system", "light", "dark"], d.mode),
    paper: oneOf(r.paper, ids(PAPERS), d.paper),
    accent: oneOf(r.accent, ids(ACCENTS), d.accent),
    editorFont: oneOf(r.editorFont, ["serif", "sans", "mono"], d.editorFont),
    fontSize: clamped(r.fontSize, FONT_SIZE_MIN, FONT_SIZE_MAX, d.fontSize),
    lineHeight: clamped(r.lineHeight, LINE_HEIGHT_MIN, LINE_HEIGHT_MAX, d.lineHeight),
    editorWidth: oneOf(r.editorWidth, ["narrow", "normal", "wide"], d.editorWidth),
    focusMode: oneOf(r.focusMode, ["off", "line", "paragraph"], d.focusMode),
    typewriter: r.typewriter === true,
    spellcheck: r.spellcheck === true,
    sort: oneOf(r.sort, ["updated", "created", "title"], d.sort),
    layout: oneOf(r.layout, ["list", "grid"], d.layout),
    collapsedFolders: strings(r.collapsedFolders),
    collapsedGroups: strings(r.collapsedGroups),
    sidebarCollapsed: r.sidebarCollapsed === true,
    autoUpdate: r.autoUpdate !== false,
    lastUpdateCheck:
      typeof r.lastUpdateCheck === "number" && Number.isFinite(r.lastUpdateCheck) ? r.lastUpdateCheck : 0,
    skippedUpdate: typeof r.skippedUpdate === "string" ? r.skippedUpdate.slice(0, SKIPPED_UPDATE_MAX) : "",
  };
}

/** The settings of this device, read and validated from local storage. */
export function loadSettings(storage: Storage | null = safeStorage()): Settings {
  let text: string | null = null;
  try {
    text = storage?.getItem(SETTINGS_KEY) ?? null;
  } catch {
    // Storage refused (private mode, policy): the defaults apply.
  }
  let parsed: unknown = {};
  try {
    parsed = JSON.parse(text ?? "{}");
  } catch {
    parsed = {};
  }
  return validateSettings(parsed);
}

/** Writes the settings; a full or refused storage leaves them in force for this page only. */
export function saveSettings(settings: Settings, storage: Storage | null = safeStorage()): void {
  try {
    storage?.setItem(SETTINGS_KEY, JSON.stringify(settings));
  } catch {
    // Nothing to report: the settings stay in memory until the page closes.
  }
}

/** Local storage, or null where merely touching it throws (sandboxed frames, some policies). */
export function safeStorage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

/** Whether the page should be dark for these settings. */
export function isDark(settings: Pick<Settings, "mode">, prefersDark: boolean): boolean {
  return settings.mode === "system" ? prefersDark : settings.mode === "dark";
}

/** The system's colour-scheme preference; light when the browser cannot tell. */
export function systemPrefersDark(): boolean {
  try {
    return typeof matchMedia === "function" && matchMedia("(prefers-color-scheme: dark)").matches;
  } catch {
    return false;
  }
}

/** The page's theme colour for a paper in light or dark. */
export function paperColour(paperId: string, dark: boolean): string {
  const paper = PAPERS.find((p) => p.id === paperId) ?? PAPERS[0];
  return dark ? paper.dark : paper.light;
}

/** Puts the settings on the document root where the style sheet reads them, and writes the boot record. */
export function applyTheme(
  settings: Settings,
  doc: Document = document,
  storage: Storage | null = safeStorage(),
): void {
  const dark = isDark(settings, systemPrefersDark());
  const root = doc.documentElement;
  root.setAttribute("data-theme", dark ? "dark" : "light");
  root.setAttribute("data-paper", settings.paper);
  root.setAttribute("data-accent", settings.accent);
  root.setAttribute("data-editor-font", settings.editorFont);
  root.setAttribute("data-editor-width", settings.editorWidth);
  root.style.setProperty("--editor-size", `${settings.fontSize}px`);
  root.style.setProperty("--editor-leading", String(settings.lineHeight));
  root.style.colorScheme = dark ? "dark" : "light";
  doc.querySelector('meta[name="theme-color"]')?.setAttribute("content", paperColour(settings.paper, dark));
  const boot: BootRecord = { mode: settings.mode, paper: settings.paper, accent: settings.accent };
  try {
    storage?.setItem(BOOT_KEY, JSON.stringify(boot));
  } catch {
    // The next load falls back to the style sheet's defaults; nothing else depends on it.
  }
}

/** Display labels of the theme modes. */
export const MODE_LABELS: Readonly<Record<ThemeMode, string>> = { system: "跟随系统", light: "浅色", dark: "深色" };
