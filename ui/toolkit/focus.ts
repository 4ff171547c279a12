// Focus helpers for layers: what can take focus, and cycling it inside a box.

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/** The visible focusable elements inside `box`, in document order. */
export function focusables(box: HTMLElement): HTMLElement[] {
  return [...box.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => el.getClientRects().length > 0 && !el.closest("[hidden]") && el.tabIndex !== -1,
  );
}

/** Tab and Shift+Tab cycle within `box`; returns true when it moved focus. */
export function trapTab(box: HTMLElement, e: KeyboardEvent): boolean {
  if (e.key !== "Tab") return false;
  const items = focusables(box);
  if (items.length === 0) {
    e.preventDefault();
    box.focus({ preventScroll: true });
    return true;
  }
  const first = items[0];
  const last = items[items.length - 1];
  const active = document.activeElement;
  if (e.shiftKey && (active === first || active === box)) {
    e.preventDefault();
    last.focus();
    return true;
  }
  if (!e.shiftKey && active === last) {
    e.preventDefault();
    first.focus();
    return true;
  }
  return false;
}

/** Whether focus rests on no element at all (the page body). */
export function focusOnNothing(): boolean {
  const a = document.activeElement;
  return a === null || a === document.body || a === document.documentElement;
}
