// Popup menus on the modal stack: placed under their anchor (or at a point), kept inside the
// window, a bottom sheet on narrow screens. Focus goes into the menu; the arrows, Home and End
// move; Escape and Tab close and focus comes back. An element opens one menu, and toggles it.

import type { JSX } from "preact";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { Icon, type IconName } from "./icons";
import { NARROW_QUERY } from "../app/layout";
import { ModalStack } from "./modal-stack";

export type MenuItem =
  | { readonly divider: true }
  | { readonly header: string }
  | {
      readonly label: string;
      readonly icon?: IconName;
      readonly checked?: boolean;
      readonly shortcut?: string;
      readonly danger?: boolean;
      readonly disabled?: boolean;
      readonly onSelect: () => void;
    };

type Entry = Extract<MenuItem, { label: string }>;
export type MenuAnchor = Element | { readonly x: number; readonly y: number };
export type MenuAlign = "start" | "end";

const GAP = 6;
const MARGIN = 8;

/** Where a menu of the given size goes for an anchor, inside a window of the given size. */
export function placeMenu(
  anchor: { left: number; right: number; top: number; bottom: number } | { x: number; y: number },
  menu: { width: number; height: number },
  view: { width: number; height: number },
  align: MenuAlign,
): { left: number; top: number } {
  let left: number;
  let top: number;
  // An element's rectangle also has x and y: tell the two apart by its bottom edge.
  if (!("bottom" in anchor)) {
    left = anchor.x;
    top = anchor.y;
    if (top + menu.height > view.height - MARGIN) top = Math.max(MARGIN, anchor.y - menu.height);
  } else {
    left = align === "end" ? anchor.right - menu.width : anchor.left;
    top = anchor.bottom + GAP;
    if (top + menu.height > view.height - MARGIN) top = Math.max(MARGIN, anchor.top - menu.height - GAP);
  }
  left = Math.min(Math.max(MARGIN, left), view.width - menu.width - MARGIN);
  return { left: Math.max(MARGIN, left), top };
}

function isEntry(item: MenuItem): item is Entry {
  return "label" in item;
}

/** Where focus goes from entry `from` (-1: none yet) of `count` on a key; null for other keys. */
export function nextEntry(key: string, from: number, count: number): number | null {
  if (count === 0) return null;
  switch (key) {
    case "ArrowDown":
      return (from + 1) % count;
    case "ArrowUp":
      return (from <= 0 ? count : from) - 1;
    case "Home":
      return 0;
    case "End":
      return count - 1;
    default:
      return null;
  }
}

// The menu each element has open, by the way to close it: pressing the opener again closes
// its menu instead of stacking a second one.
const openedBy = new Map<Element, () => void>();

/** Whether an anchor is a button, which then says that it opens a menu and whether it is open. */
function isButton(el: Element): boolean {
  return el.tagName === "BUTTON" || el.getAttribute("role") === "button";
}

/**
 * Opens a menu; settles when it closes (after the chosen entry's action has started). Opening
 * again from the element whose menu is open closes that menu instead.
 */
export function openMenu(anchor: MenuAnchor, items: readonly MenuItem[], align: MenuAlign = "start"): Promise<void> {
  const opener = anchor instanceof Element ? anchor : null;
  const open = opener && openedBy.get(opener);
  if (open) {
    open();
    return Promise.resolve();
  }
  const returnTo = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  const layer = ModalStack.push<() => void>((close) => (
    <Menu anchor={anchor} items={items} align={align} close={close} />
  ));
  const shut = () => layer.close();
  const button = opener !== null && isButton(opener);
  if (opener) openedBy.set(opener, shut);
  if (button) {
    opener.setAttribute("aria-haspopup", "menu");
    opener.setAttribute("aria-expanded", "true");
  }
  return layer.closed.then((chosen) => {
    if (opener && openedBy.get(opener) === shut) openedBy.delete(opener);
    if (button) opener.setAttribute("aria-expanded", "false");
    if (returnTo?.isConnected) returnTo.focus({ preventScroll: true });
    chosen?.();
  });
}

function enabledEntries(box: HTMLElement): HTMLElement[] {
  return [...box.querySelectorAll<HTMLElement>(".menu-item:not([disabled])")];
}

function Menu(p: {
  anchor: MenuAnchor;
  items: readonly MenuItem[];
  align: MenuAlign;
  close: (run?: () => void) => void;
}): JSX.Element {
  const box = useRef<HTMLDivElement>(null);
  const sheet = typeof matchMedia === "function" && matchMedia(NARROW_QUERY).matches;
  const [pos, setPos] = useState<{ left: number; top: number } | null>(null);

  useLayoutEffect(() => {
    const el = box.current;
    if (!el || sheet) return;
    const r = el.getBoundingClientRect();
    const a = p.anchor instanceof Element ? p.anchor.getBoundingClientRect() : p.anchor;
    setPos(placeMenu(a, { width: r.width, height: r.height }, { width: innerWidth, height: innerHeight }, p.align));
  }, []);

  // Focus moves in once the menu can take it: a menu still hidden for measuring cannot.
  const focused = useRef(false);
  useLayoutEffect(() => {
    const el = box.current;
    if (!el || focused.current || (!sheet && !pos)) return;
    focused.current = true;
    enabledEntries(el)[0]?.focus({ preventScroll: true });
  }, [pos]);

  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const dismiss = () => p.close();
    // A press on the button that opened the menu is left to its click, which closes the menu.
    const opener = p.anchor instanceof Element && isButton(p.anchor) ? p.anchor : null;
    const outside = (e: Event) => {
      const target = e.target as Node;
      if (!el.contains(target) && !(e.type === "pointerdown" && opener?.contains(target))) p.close();
    };
    addEventListener("pointerdown", outside, true);
    addEventListener("resize", dismiss);
    addEventListener("blur", dismiss);
    // Scroll events of a scroll made before the menu opened (bringing the card into view) are
    // dispatched with the next frame; only later scrolling closes the menu.
    const frame = requestAnimationFrame(() => addEventListener("scroll", outside, true));
    return () => {
      cancelAnimationFrame(frame);
      removeEventListener("pointerdown", outside, true);
      removeEventListener("resize", dismiss);
      removeEventListener("blur", dismiss);
      removeEventListener("scroll", outside, true);
    };
  }, []);

  const onKeyDown = (e: KeyboardEvent) => {
    const el = box.current;
    if (!el) return;
    if (e.key === "Escape" || e.key === "Tab") {
      e.stopPropagation();
      e.preventDefault();
      p.close();
      return;
    }
    const entries = enabledEntries(el);
    const next = nextEntry(e.key, entries.indexOf(document.activeElement as HTMLElement), entries.length);
    if (next === null) return;
    e.preventDefault();
    e.stopPropagation();
    entries[next].focus();
  };

  const list = (
    <div
      ref={box}
      class={sheet ? "menu menu-sheet" : "menu"}
      role="menu"
      style={
        sheet
          ? undefined
          : pos
            ? { left: `${pos.left}px`, top: `${pos.top}px` }
            : { left: "0px", top: "0px", visibility: "hidden" }
      }
      onKeyDown={onKeyDown}
    >
      {p.items.map((item, i) => {
        if ("divider" in item) return <div key={i} class="menu-divider" role="separator" />;
        if ("header" in item)
          return (
            <div key={i} class="menu-header">
              {item.header}
            </div>
          );
        if (!isEntry(item)) return null;
        return (
          <button
            key={i}
            type="button"
            role={item.checked === undefined ? "menuitem" : "menuitemcheckbox"}
            aria-checked={item.checked === undefined ? undefined : item.checked}
            class={`menu-item${item.danger ? " is-danger" : ""}`}
            disabled={item.disabled}
            tabIndex={-1}
            onClick={() => p.close(item.onSelect)}
          >
            <span class="menu-icon">{item.icon ? <Icon name={item.icon} size={16} /> : null}</span>
            <span class="menu-label">{item.label}</span>
            {item.shortcut && <kbd class="menu-key">{item.shortcut}</kbd>}
            {item.checked && <Icon name="check" size={16} class="menu-check" />}
          </button>
        );
      })}
    </div>
  );
  return sheet ? (
    <div class="layer sheet-layer" onPointerDown={(e) => e.target === e.currentTarget && p.close()}>
      {list}
    </div>
  ) : (
    <div class="layer menu-layer">{list}</div>
  );
}
