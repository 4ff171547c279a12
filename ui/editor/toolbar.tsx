// The format toolbar above the note body. Pressing the row never takes the focus or selection
// from the editor; every button runs one command and gives the editor its focus back.

import { startCompletion } from "@codemirror/autocomplete";
import type { EditorView } from "@codemirror/view";
import { clockTime } from "../../core";
import { openMenu, type MenuItem } from "../toolkit";
import { openSettingsTab, PHRASES_TAB } from "../actions/settings-tab";
import { insertLink, insertSnippet, toggleHeading, toggleLinePrefix, wrapWith } from "./commands";
import { SNIPPETS } from "./format";
import { ToolIcon, type ToolIconName } from "./icons";

/** Longest phrase label in the more menu before it is cut. */
const PHRASE_LABEL_MAX = 28;

export interface FormatToolbarProps {
  /** The editor the buttons act on; without one they do nothing. */
  editor: EditorView | null;
  /** Called by the image button (the pane opens its file chooser). */
  onImage: () => void;
  /** The profile's phrases, offered in the more menu. */
  phrases: readonly string[];
}

/** The date as the more menu inserts it, such as "2024年3月5日". */
export function dateText(now: Date): string {
  return `${now.getFullYear()}年${now.getMonth() + 1}月${now.getDate()}日`;
}

/** A phrase's label in the menu: cut to 28 characters with "…". */
export function phraseLabel(phrase: string): string {
  const chars = [...phrase];
  return chars.length > PHRASE_LABEL_MAX ? chars.slice(0, PHRASE_LABEL_MAX).join("") + "…" : phrase;
}

/** The heading menu's entries. */
export function headingMenu(view: EditorView): MenuItem[] {
  const entries: Array<[string, string, number]> = [
    ["大标题", "#", 1],
    ["中标题", "##", 2],
    ["小标题", "###", 3],
    ["更小的标题", "####", 4],
  ];
  return entries.map(([label, shortcut, level]) => ({
    label,
    shortcut,
    onSelect: () => void toggleHeading(view, level),
  }));
}

/** The more menu's entries; the date and time are taken when it opens. */
export function moreMenu(view: EditorView, phrases: readonly string[], now = new Date()): MenuItem[] {
  const date = dateText(now);
  const time = clockTime(now.getTime());
  const items: MenuItem[] = [
    { label: "分割线", onSelect: () => void insertSnippet(view, SNIPPETS.rule.text, true) },
    { label: "表格", onSelect: () => void insertSnippet(view, SNIPPETS.table.text, true) },
    {
      label: "代码块",
      onSelect: () => void insertSnippet(view, SNIPPETS.codeBlock.text, true, SNIPPETS.codeBlock.caretOffset),
    },
    { divider: true },
    { label: "插入今天的日期", onSelect: () => void insertSnippet(view, date) },
    { label: "插入现在的时间", onSelect: () => void insertSnippet(view, time) },
    { divider: true },
    { header: "常用语" },
  ];
  // Leads to the settings tab where phrases are added.
  if (phrases.length === 0)
    items.push({ label: "还没有常用语（在设置里添加）", onSelect: () => openSettingsTab(PHRASES_TAB) });
  for (const phrase of phrases)
    items.push({ label: phraseLabel(phrase), onSelect: () => void insertSnippet(view, phrase) });
  return items;
}

interface Tool {
  label: string;
  icon: ToolIconName | null;
  text?: string;
  run: (view: EditorView, button: HTMLElement) => void;
  /** Opens a menu, which then holds the focus. */
  menu?: true;
}

const SEPARATOR = null;

function tools(props: FormatToolbarProps): Array<Tool | typeof SEPARATOR> {
  return [
    { label: "标题", icon: "heading", menu: true, run: (v, b) => void openMenu(b, headingMenu(v)) },
    { label: "粗体（Ctrl/⌘ B）", icon: "bold", run: (v) => wrapWith(v, "bold") },
    { label: "斜体（Ctrl/⌘ I）", icon: "italic", run: (v) => wrapWith(v, "italic") },
    { label: "删除线", icon: "strike", run: (v) => wrapWith(v, "strike") },
    { label: "行内代码（Ctrl/⌘ E）", icon: "code", run: (v) => wrapWith(v, "code") },
    SEPARATOR,
    { label: "引用", icon: "quote", run: (v) => toggleLinePrefix(v, "quote") },
    { label: "无序列表", icon: "bullet", run: (v) => toggleLinePrefix(v, "bullet") },
    { label: "有序列表", icon: "number", run: (v) => toggleLinePrefix(v, "number") },
    { label: "待办事项", icon: "task", run: (v) => toggleLinePrefix(v, "task") },
    SEPARATOR,
    { label: "链接（Ctrl/⌘ ⇧ K）", icon: "link", run: (v) => insertLink(v) },
    {
      label: "链接到另一篇笔记",
      icon: null,
      text: "[[ ]]",
      run: (v) => {
        insertSnippet(v, "[[");
        startCompletion(v);
      },
    },
    { label: "标签", icon: "tag", run: (v) => insertSnippet(v, "#") },
    { label: "添加图片", icon: "image", run: () => props.onImage() },
    SEPARATOR,
    {
      label: "更多",
      icon: "more",
      menu: true,
      run: (v, b) => void openMenu(b, moreMenu(v, props.phrases), "end"),
    },
  ];
}

/** The row of formatting buttons. */
export function FormatToolbar(props: FormatToolbarProps) {
  const press = (tool: Tool, button: HTMLElement) => {
    const view = props.editor;
    if (!view) return;
    tool.run(view, button);
    if (!tool.menu && tool.icon !== "image") view.focus();
  };
  return (
    <div class="fmt-bar" role="toolbar" aria-label="格式" onMouseDown={(e) => e.preventDefault()}>
      {tools(props).map((tool, i) =>
        tool === SEPARATOR ? (
          <span key={i} class="fmt-sep" aria-hidden="true" />
        ) : (
          <button
            key={i}
            type="button"
            class={tool.text ? "fmt-btn fmt-text" : "fmt-btn"}
            title={tool.label}
            aria-label={tool.label}
            aria-haspopup={tool.menu ? "menu" : undefined}
            onClick={(e) => press(tool, e.currentTarget)}
          >
            {tool.icon ? <ToolIcon name={tool.icon} /> : tool.text}
          </button>
        ),
      )}
    </div>
  );
}
