// Workspace utilities shared by the frame and the views: the layout mode, a slow clock for
// relative times, long press for touch, visual-viewport tracking for on-screen keyboards, and
// work put off until the next frame is painted.

import { useEffect, useState } from "preact/hooks";

export type LayoutMode = "narrow" | "medium" | "wide";

export const NARROW_QUERY = "(max-width: 760px)";
export const WIDE_QUERY = "(min-width: 1080px)";
export const CLOCK_PERIOD_MS = 30_000;
export const LONG_PRESS_MS = 500;
const LONG_PRESS_SLOP_PX = 10;
const KEYBOARD_MIN_PX = 140;

/** Runs `run` once the next frame is painted; the returned function cancels it. */
export function afterPaint(run: () => void): () => void {
  let timer = 0;
  const frame = requestAnimationFrame(() => (timer = window.setTimeout(run)));
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}

/** The layout for the current viewport width. */
export function layoutMode(): LayoutMode {
  if (typeof matchMedia !== "function") return "wide";
  if (matchMedia(NARROW_QUERY).matches) return "narrow";
  if (matchMedia(WIDE_QUERY).matches) return "wide";
  return "medium";
}

/** Calls the listener whenever either media query changes; returns the removal. */
export function onLayoutChange(listener: (mode: LayoutMode) => void): () => void {
  if (typeof matchMedia !== "function") return () => {};
  const queries = [matchMedia(NARROW_QUERY), matchMedia(WIDE_QUERY)];
  const handler = () => listener(layoutMode());
  for (const q of queries) q.addEventListener("change", handler);
  return () => {
    for (const q of queries) q.removeEventListener("change", handler);
  };
}

export function useLayoutMode(): LayoutMode {
  const [mode, setMode] = useState(layoutMode);
  useEffect(() => {
    setMode(layoutMode());
    return onLayoutChange(setMode);
  }, []);
  return mode;
}

/** The current time, refreshed every `period` ms, for relative-time texts. */
export function useClock(period = CLOCK_PERIOD_MS): number {
  const [now, setNow] = useState(Date.now);
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), period);
    return () => clearInterval(timer);
  }, [period]);
  return now;
}

export interface LongPress {
  readonly onPointerDown: (e: PointerEvent) => void;
  readonly onPointerMove: (e: PointerEvent) => void;
  readonly onPointerUp: () => void;
  readonly onPointerCancel: () => void;
  /** Whether a long press just fired; clears the mark, so the click that ends it does nothing else. */
  consumeClick(): boolean;
}

/** Long press for touch and pen; a mouse never long-presses. */
export function longPress(handler: () => void, delay = LONG_PRESS_MS): LongPress {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let x = 0;
  let y = 0;
  let fired = false;
  const cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  return {
    onPointerDown(e) {
      if (e.pointerType === "mouse") return;
      cancel();
      x = e.clientX;
      y = e.clientY;
      timer = setTimeout(() => {
        timer = null;
        fired = true;
        handler();
      }, delay);
    },
    onPointerMove(e) {
      if (timer !== null && Math.abs(e.clientX - x) + Math.abs(e.clientY - y) > LONG_PRESS_SLOP_PX) cancel();
    },
    onPointerUp: cancel,
    onPointerCancel: cancel,
    consumeClick() {
      const was = fired;
      fired = false;
      return was;
    },
  };
}

/** Keeps `--vvh`, `--vvtop` and `kb-open` on the root in step with the visual viewport on touch devices. */
export function trackVisualViewport(): () => void {
  const vv = typeof window !== "undefined" ? window.visualViewport : null;
  if (!vv || typeof matchMedia !== "function" || !matchMedia("(pointer: coarse)").matches) return () => {};
  const root = document.documentElement;
  const clear = () => {
    root.style.removeProperty("--vvh");
    root.style.removeProperty("--vvtop");
    root.classList.remove("kb-open");
  };
  const update = () => {
    if (Math.abs(vv.scale - 1) > 0.01) {
      clear(); // pinch-zoomed: let the page lay out normally
      return;
    }
    root.style.setProperty("--vvh", `${vv.height}px`);
    root.style.setProperty("--vvtop", `${vv.offsetTop}px`);
    root.classList.toggle("kb-open", window.innerHeight - vv.height > KEYBOARD_MIN_PX);
  };
  vv.addEventListener("resize", update);
  vv.addEventListener("scroll", update);
  update();
  return () => {
    vv.removeEventListener("resize", update);
    vv.removeEventListener("scroll", update);
    clear();
  };
}
