// The dialog frame: a scrim, a box that traps focus, Escape and scrim-press to close (unless
// persistent), and focus returned to where it was when the dialog closes.

import type { ComponentChildren, JSX } from "preact";
import { useLayoutEffect, useRef } from "preact/hooks";
import { Icon } from "./icons";
import { focusables, focusOnNothing, trapTab } from "./focus";

export interface DialogProps {
  readonly title?: string;
  readonly onClose: () => void;
  readonly children?: ComponentChildren;
  readonly footer?: ComponentChildren;
  readonly size?: "sm" | "md" | "xl";
  /** No closing by Escape, the scrim or a close button (the head shows none). */
  readonly persistent?: boolean;
  readonly className?: string;
  /** No head with title and close button. */
  readonly bare?: boolean;
}

interface OpenDialog {
  readonly box: HTMLElement;
  readonly persistent: () => boolean;
  readonly close: () => void;
}

// Open dialogs, oldest first: the last one alone answers keys when focus rests on nothing.
const openDialogs: OpenDialog[] = [];

function onDocumentKey(e: KeyboardEvent): void {
  const top = openDialogs[openDialogs.length - 1];
  if (!top || e.defaultPrevented || !focusOnNothing()) return;
  if (e.key === "Escape" && !top.persistent()) {
    e.preventDefault();
    top.close();
  } else if (e.key === "Tab") {
    e.preventDefault();
    (focusables(top.box)[0] ?? top.box).focus();
  }
}

function initialFocus(box: HTMLElement): HTMLElement {
  return (
    box.querySelector<HTMLElement>("[data-autofocus]") ??
    box.querySelector<HTMLElement>('textarea, input:not([type="checkbox"]):not([type="radio"]):not([type="hidden"])') ??
    box
  );
}

let titleIds = 0;

export function Dialog(props: DialogProps): JSX.Element {
  const box = useRef<HTMLDivElement>(null);
  const titleId = useRef(`dlg-title-${++titleIds}`);
  const closeRef = useRef(props.onClose);
  closeRef.current = props.onClose;
  const persistent = props.persistent === true;
  const persistentRef = useRef(persistent);
  persistentRef.current = persistent;

  // A layout effect, so keys and focus belong to the dialog from the frame it first appears in.
  // It runs once: a dialog that turns persistent while busy keeps its place and its focus.
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const returnTo = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const entry: OpenDialog = { box: el, persistent: () => persistentRef.current, close: () => closeRef.current() };
    openDialogs.push(entry);
    if (openDialogs.length === 1) {
      document.documentElement.classList.add("dialog-open");
      document.addEventListener("keydown", onDocumentKey);
    }
    initialFocus(el).focus({ preventScroll: true });
    return () => {
      const i = openDialogs.indexOf(entry);
      if (i >= 0) openDialogs.splice(i, 1);
      if (openDialogs.length === 0) {
        document.documentElement.classList.remove("dialog-open");
        document.removeEventListener("keydown", onDocumentKey);
      }
      if (returnTo?.isConnected) returnTo.focus({ preventScroll: true });
    };
  }, []);

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "Escape" && !persistent) {
      e.stopPropagation();
      e.preventDefault();
      closeRef.current();
      return;
    }
    if (box.current && trapTab(box.current, e)) e.stopPropagation();
  };

  const headed = !props.bare && props.title;
  return (
    <div
      class="layer dialog-layer"
      onKeyDown={onKeyDown}
      onPointerDown={(e) => {
        if (e.target === e.currentTarget && !persistent) closeRef.current();
      }}
    >
      <div
        ref={box}
        class={`dialog dialog-${props.size ?? "md"}${props.className ? ` ${props.className}` : ""}`}
        role="dialog"
        aria-modal="true"
        aria-labelledby={headed ? titleId.current : undefined}
        aria-label={!headed && props.title ? props.title : undefined}
        tabIndex={-1}
      >
        {headed && (
          <div class="dialog-head">
            <h2 id={titleId.current}>{props.title}</h2>
            {/* A dialog that cannot be dismissed offers no close button that would do nothing. */}
            {!persistent && (
              <button type="button" class="icon-btn" aria-label="关闭" title="关闭" onClick={() => closeRef.current()}>
                <Icon name="close" size={16} />
              </button>
            )}
          </div>
        )}
        <div class="dialog-body">{props.children}</div>
        {props.footer && <div class="dialog-foot">{props.footer}</div>}
      </div>
    </div>
  );
}
