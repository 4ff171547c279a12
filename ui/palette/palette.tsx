// The command palette: one field that searches the notebook and runs commands. Loaded on the
// first open; every item closes the palette before it acts, so nothing it opens stacks above it.

import type { JSX } from "preact";
import { useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { startFromTemplate, startNote } from "../actions/note-actions";
import { appStore, type AppState } from "../app/app-store";
import { useAppState, useIndex } from "../app/hooks";
import { goToNote, showScope } from "../app/nav";
import { registry } from "../app/registry";
import { useServices } from "../app/services";
import { MODE_LABELS, type ThemeMode } from "../app/settings";
import * as slots from "../app/slots";
import { Dialog } from "../toolkit/dialog";
import { Icon } from "../toolkit/icons";
import { showToast } from "../toolkit/toast";
import { bestHitsFinder, highlightSegments } from "../workspace/search";
import { commandList, contributedIn, SEARCH_LIMIT, shownItems, type PaletteItem } from "./items";
import { newestFirst, type NewestFirst } from "./newest-first";
import "./palette.css";

const NO_TEMPLATES = () => [];

/** Which contributed commands the state lists and their labels, as one comparable text. */
function contributedKey(state: AppState): string {
  return contributedIn(registry.get(slots.paletteCommands), state)
    .map((c) => `${c.command.id}\t${c.label}`)
    .join("\n");
}

/** A value kept across openings, made again only when one of what it is made from changes. */
function keptAcrossOpenings<T>(): (from: readonly unknown[], make: () => T) => T {
  let kept: { from: readonly unknown[]; value: T } | null = null;
  return (from, make) => {
    if (!kept || kept.from.some((x, i) => x !== from[i])) kept = { from, value: make() };
    return kept.value;
  };
}

// Reopening over the same notebook builds no command again.
const commandsFor = keptAcrossOpenings<PaletteItem[]>();
// The notes newest first, kept across openings and mended when only a few notes changed.
let byTime: NewestFirst | null = null;

function setMode(mode: ThemeMode): void {
  appStore.updateSettings({ mode });
  showToast(`外观已切换为「${MODE_LABELS[mode]}」`);
}

function Marked({ text, needles }: { text: string; needles: readonly string[] }): JSX.Element {
  return (
    <>
      {highlightSegments(text, needles).map((s, i) =>
        s.hit ? (
          <mark key={i} class="hit">
            {s.text}
          </mark>
        ) : (
          s.text
        ),
      )}
    </>
  );
}

export function CommandPalette({ initial, onClose }: { initial: string; onClose: () => void }): JSX.Element {
  const services = useServices();
  const index = useIndex();
  // The list is built again only when a contributed command comes, goes or relabels.
  const contributed = useAppState(contributedKey);
  const userTemplates = useAppState((s) => s.profile.templates);
  const [query, setQuery] = useState(initial);
  const [active, setActive] = useState(0);
  const list = useRef<HTMLUListElement>(null);

  const commands = commandsFor([index, contributed, userTemplates, services], () =>
    commandList({
      index,
      builtIns: (registry.get(slots.builtInTemplates) ?? NO_TEMPLATES)(),
      userTemplates,
      contributed: contributedIn(registry.get(slots.paletteCommands), appStore.get()).map(({ command, label }) => ({
        ...command,
        label,
        run: () => command.run(services),
      })),
      newNote: () => startNote(),
      showScope,
      setMode,
      startFromTemplate,
      todayDiary: registry.get(slots.openTodayDiary),
      openSettings: registry.get(slots.openSettings),
    }),
  );
  byTime = newestFirst(byTime, index.live);
  const notes = byTime.sorted;
  const [find] = useState(() => bestHitsFinder(SEARCH_LIMIT));
  const shown = useMemo(
    () => shownItems(commands, notes, query, find, (id) => goToNote(id), Date.now()),
    [commands, notes, query, find],
  );
  const count = shown.items.length;
  const current = Math.min(active, count - 1);

  useLayoutEffect(() => {
    list.current?.querySelector(".is-active")?.scrollIntoView({ block: "nearest" });
  }, [current, shown]);

  const run = (item: PaletteItem) => {
    onClose();
    item.run();
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      if (count > 0) setActive((current + (e.key === "ArrowDown" ? 1 : count - 1)) % count);
    } else if (e.key === "Enter" && !e.isComposing) {
      e.preventDefault();
      const item = shown.items[current];
      if (item) run(item);
    }
  };
  const activeItem = shown.items[current];

  return (
    <Dialog bare title="搜索或跳转" size="md" className="palette" onClose={onClose}>
      <div class="palette-field">
        <Icon name="search" size={18} />
        <input
          type="text"
          value={query}
          placeholder="搜索笔记，或输入命令、文件夹、#标签"
          aria-label="搜索或跳转"
          role="combobox"
          aria-expanded="true"
          aria-controls="palette-list"
          aria-autocomplete="list"
          aria-activedescendant={activeItem ? `pal-${activeItem.id}` : undefined}
          autoComplete="off"
          spellcheck={false}
          onInput={(e) => {
            setQuery(e.currentTarget.value);
            setActive(0);
          }}
          onKeyDown={onKey}
        />
        <kbd>Esc</kbd>
      </div>
      <ul class="palette-list" id="palette-list" role="listbox" aria-label="结果" ref={list}>
        {shown.items.map((item, i) => (
          <li
            key={item.id}
            id={`pal-${item.id}`}
            role="option"
            aria-selected={i === current}
            class={i === current ? "palette-item is-active" : "palette-item"}
            onMouseMove={() => i !== current && setActive(i)}
            onClick={() => run(item)}
          >
            <Icon name={item.icon} size={16} />
            <span class="palette-text">
              <span class="palette-label">
                {item.note ? <Marked text={item.label} needles={shown.needles} /> : item.label}
              </span>
              {item.snippet && (
                <span class="palette-snippet">
                  <Marked text={item.snippet} needles={shown.needles} />
                </span>
              )}
            </span>
            {item.hint && <span class="palette-hint">{item.hint}</span>}
            {i === current && <Icon name="enter" size={14} class="palette-enter" />}
          </li>
        ))}
      </ul>
      {count === 0 && <p class="palette-empty">{`没有找到和「${query.trim()}」有关的内容`}</p>}
    </Dialog>
  );
}
