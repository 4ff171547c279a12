// Short messages at the foot of the window, announced politely; at most three at once.

import type { JSX } from "preact";
import { useEffect, useReducer } from "preact/hooks";

export type ToastTone = "info" | "success" | "error";

export interface ToastAction {
  readonly label: string;
  readonly run: () => void;
}

export interface Toast {
  readonly id: number;
  readonly text: string;
  readonly tone: ToastTone;
  readonly action?: ToastAction;
}

export interface ToastOptions {
  readonly tone?: ToastTone;
  readonly action?: ToastAction;
  /** Ms before it goes; by default 6,000 with an action, 5,000 for errors, else 3,000. */
  readonly duration?: number;
}

export const TOAST_LIMIT = 3;
export const TOAST_ACTION_MS = 6000;
export const TOAST_ERROR_MS = 5000;
export const TOAST_PLAIN_MS = 3000;

let toasts: readonly Toast[] = [];
let nextId = 1;
const listeners = new Set<() => void>();
const timers = new Map<number, ReturnType<typeof setTimeout>>();

function publish(next: readonly Toast[]): void {
  toasts = next;
  for (const l of [...listeners]) l();
}

export function currentToasts(): readonly Toast[] {
  return toasts;
}

export function subscribeToasts(listener: () => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

export function dismissToast(id: number): void {
  const t = timers.get(id);
  if (t !== undefined) clearTimeout(t);
  timers.delete(id);
  if (toasts.some((x) => x.id === id)) publish(toasts.filter((x) => x.id !== id));
}

/** Shows a toast; returns its id. */
export function showToast(text: string, options: ToastOptions = {}): number {
  const tone = options.tone ?? "info";
  // The same plain message twice shows once, as the newest.
  const kept = toasts.filter((t) => !(t.text === text && !t.action && !options.action));
  for (const t of toasts) if (!kept.includes(t)) dismissTimer(t.id);
  const trimmed = kept.slice(-(TOAST_LIMIT - 1));
  for (const t of kept) if (!trimmed.includes(t)) dismissTimer(t.id);
  const toast: Toast = { id: nextId++, text, tone, action: options.action };
  publish([...trimmed, toast]);
  const duration =
    options.duration ?? (options.action ? TOAST_ACTION_MS : tone === "error" ? TOAST_ERROR_MS : TOAST_PLAIN_MS);
  timers.set(
    toast.id,
    setTimeout(() => dismissToast(toast.id), duration),
  );
  return toast.id;
}

function dismissTimer(id: number): void {
  const t = timers.get(id);
  if (t !== undefined) clearTimeout(t);
  timers.delete(id);
}

/** The error form of `showToast`. */
showToast.error = (text: string, options: Omit<ToastOptions, "tone"> = {}): number =>
  showToast(text, { ...options, tone: "error" });

/** Runs an action, turning a failure into an error toast instead of an unhandled rejection. */
export async function guarded(work: () => Promise<void>): Promise<void> {
  try {
    await work();
  } catch (err) {
    console.error("操作失败", err);
    showToast.error(`没有做成：${err instanceof Error ? err.message : String(err)}`);
  }
}

/** The toast region. */
export function Toasts(): JSX.Element {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  useEffect(() => subscribeToasts(() => bump(0)), []);
  return (
    <div class="toasts" role="status" aria-live="polite">
      {toasts.map((t) => (
        <div key={t.id} class={`toast toast-${t.tone}`}>
          <span class="toast-text">{t.text}</span>
          {t.action && (
            <button
              type="button"
              class="toast-action"
              onClick={() => {
                const action = t.action;
                dismissToast(t.id);
                action?.run();
              }}
            >
              {t.action.label}
            </button>
          )}
        </div>
      ))}
    </div>
  );
}
