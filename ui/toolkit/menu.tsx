// Popup menus on the modal stack: placed under their anchor (or at a point), kept inside the
// window, a bottom sheet on narrow screens; arrow keys move, Escape closes, focus comes back.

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

/** Opens a menu; settles when it closes (after the chosen entry's action has started). */
export function openMenu(anchor: MenuAnchor, items: readonly MenuItem[], align: MenuAlign = "start"): Promise<void> {
  const returnTo = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  return ModalStack.open<() => void>((close) => (
    <Menu anchor={anchor} items={items} align={align} close={close} />
  )).then((chosen) => {
    if (returnTo?.isConnected) returnTo.focus({ preventScroll: true });
    chosen?.();
  });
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

  useEffect(() => {
    const el = box.current;
    if (!el) return;
    el.querySelector<HTMLElement>(".menu-item:not([disabled])")?.focus({ preventScroll: true });
    const dismiss = () => p.close();
    const outside = (e: Event) => {
      if (!el.contains(e.target as Node)) p.close();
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
    if (e.key === "Escape") {
      e.stopPropagation();
      e.preventDefault();
      p.close();
    } else if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      const entries = [...el.querySelectorAll<HTMLElement>(".menu-item:not([disabled])")];
      if (entries.length === 0) return;
      const i = entries.indexOf(document.activeElement as HTMLElement);
      const next = e.key === "ArrowDown" ? (i + 1) % entries.length : (i <= 0 ? entries.length : i) - 1;
      entries[next].focus();
    } else if (e.key === "Tab") {
      e.preventDefault();
    }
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
