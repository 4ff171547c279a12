// Small controls shared by every view: buttons, icon buttons, switches, segmented controls, text
// fields and empty states. Each is keyboard-usable and named for screen readers.

import type { ComponentChildren, JSX, Ref } from "preact";
import { useRef } from "preact/hooks";
import { Icon, type IconName } from "./icons";

export interface ButtonProps {
  readonly variant?: "soft" | "primary" | "ghost" | "danger";
  readonly size?: "sm" | "md";
  readonly full?: boolean;
  readonly icon?: IconName;
  readonly busy?: boolean;
  readonly disabled?: boolean;
  readonly type?: "button" | "submit";
  readonly onClick?: (e: MouseEvent) => void;
  readonly children?: ComponentChildren;
  readonly class?: string;
  readonly autofocus?: boolean;
  readonly label?: string;
  readonly buttonRef?: Ref<HTMLButtonElement>;
}

export function Button(p: ButtonProps): JSX.Element {
  const cls = [
    "btn",
    `btn-${p.variant ?? "soft"}`,
    `btn-${p.size ?? "md"}`,
    p.full ? "btn-full" : "",
    p.busy ? "is-busy" : "",
    p.class ?? "",
  ]
    .filter(Boolean)
    .join(" ");
  return (
    <button
      ref={p.buttonRef}
      type={p.type ?? "button"}
      class={cls}
      disabled={p.disabled || p.busy}
      aria-busy={p.busy ? "true" : undefined}
      aria-label={p.label}
      data-autofocus={p.autofocus ? "" : undefined}
      onClick={p.onClick}
    >
      {p.busy ? <span class="spinner" aria-hidden="true" /> : p.icon ? <Icon name={p.icon} size={16} /> : null}
      {p.children !== undefined && <span class="btn-text">{p.children}</span>}
    </button>
  );
}

export interface IconButtonProps {
  /** Accessible name and tooltip at once. */
  readonly label: string;
  readonly icon: IconName;
  readonly active?: boolean;
  readonly disabled?: boolean;
  readonly size?: number;
  readonly class?: string;
  readonly onClick?: (e: MouseEvent) => void;
  readonly expanded?: boolean;
  readonly haspopup?: boolean;
}

export function IconButton(p: IconButtonProps): JSX.Element {
  return (
    <button
      type="button"
      class={`icon-btn${p.active ? " is-active" : ""}${p.class ? ` ${p.class}` : ""}`}
      aria-label={p.label}
      title={p.label}
      aria-pressed={p.active === undefined ? undefined : p.active}
      aria-expanded={p.expanded}
      aria-haspopup={p.haspopup ? "menu" : undefined}
      disabled={p.disabled}
      onClick={p.onClick}
    >
      <Icon name={p.icon} size={p.size ?? 18} />
    </button>
  );
}

export function Switch(p: {
  checked: boolean;
  label: string;
  onChange: (next: boolean) => void;
  disabled?: boolean;
}): JSX.Element {
  return (
    <button
      type="button"
      role="switch"
      class={`switch${p.checked ? " is-on" : ""}`}
      aria-checked={p.checked}
      aria-label={p.label}
      disabled={p.disabled}
      onClick={() => p.onChange(!p.checked)}
    >
      <span class="switch-knob" aria-hidden="true" />
    </button>
  );
}

export interface SegmentOption<T extends string | number> {
  readonly value: T;
  readonly label: string;
}

export function Segmented<T extends string | number>(p: {
  label: string;
  options: readonly SegmentOption<T>[];
  value: T | null;
  onChange: (value: T) => void;
}): JSX.Element {
  const group = useRef<HTMLDivElement>(null);
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== "ArrowRight" && e.key !== "ArrowLeft") return;
    e.preventDefault();
    const i = Math.max(
      0,
      p.options.findIndex((o) => o.value === p.value),
    );
    const next = p.options[(i + (e.key === "ArrowRight" ? 1 : p.options.length - 1)) % p.options.length];
    p.onChange(next.value);
    queueMicrotask(() => group.current?.querySelector<HTMLElement>('[aria-checked="true"]')?.focus());
  };
  return (
    <div ref={group} class="segmented" role="radiogroup" aria-label={p.label} onKeyDown={onKeyDown}>
      {p.options.map((o, i) => {
        const on = o.value === p.value;
        return (
          <button
            key={String(o.value)}
            type="button"
            role="radio"
            aria-checked={on}
            tabIndex={on || (p.value === null && i === 0) ? 0 : -1}
            class={on ? "is-on" : ""}
            onClick={() => p.onChange(o.value)}
          >
            {o.label}
          </button>
        );
      })}
    </div>
  );
}

let fieldIds = 0;

export function TextField(p: {
  label: string;
  type?: "text" | "password";
  autoComplete?: string;
  /** No capitalisation or spell check (user names, codes, addresses). */
  plain?: boolean;
  value: string;
  onInput: (value: string) => void;
  placeholder?: string;
  maxLength?: number;
  error?: string | null;
  hint?: string;
  trailing?: ComponentChildren;
  autofocus?: boolean;
  selectOnFocus?: boolean;
  inputRef?: Ref<HTMLInputElement>;
}): JSX.Element {
  const id = useRef(`field-${++fieldIds}`);
  const note = p.error || p.hint;
  return (
    <div class={`field${p.error ? " is-invalid" : ""}`}>
      <label for={id.current}>{p.label}</label>
      <div class="field-row">
        <input
          ref={p.inputRef}
          id={id.current}
          type={(p.type ?? "text") as "text"}
          autoComplete={p.autoComplete}
          autoCapitalize={p.plain ? "off" : undefined}
          spellcheck={p.plain ? false : undefined}
          value={p.value}
          placeholder={p.placeholder}
          maxLength={p.maxLength}
          aria-invalid={p.error ? "true" : undefined}
          aria-describedby={note ? `${id.current}-note` : undefined}
          data-autofocus={p.autofocus ? "" : undefined}
          onInput={(e) => p.onInput((e.currentTarget as HTMLInputElement).value)}
          onFocus={p.selectOnFocus ? (e) => (e.currentTarget as HTMLInputElement).select() : undefined}
        />
        {p.trailing}
      </div>
      {note && (
        <div
          id={`${id.current}-note`}
          class={p.error ? "field-error" : "field-hint"}
          role={p.error ? "alert" : undefined}
        >
          {note}
        </div>
      )}
    </div>
  );
}

export interface EmptyStateProps {
  readonly icon?: IconName;
  readonly title: string;
  readonly text?: ComponentChildren;
  readonly action?: { readonly label: string; readonly run: () => void } | ComponentChildren;
}

function isAction(a: EmptyStateProps["action"]): a is { label: string; run: () => void } {
  return typeof a === "object" && a !== null && "label" in a && "run" in a;
}

/** A quiet placeholder for an empty list or pane. */
export function EmptyState(p: EmptyStateProps): JSX.Element {
  return (
    <div class="empty-state">
      {p.icon && (
        <div class="empty-icon">
          <Icon name={p.icon} size={28} />
        </div>
      )}
      <h3>{p.title}</h3>
      {p.text !== undefined && <p>{p.text}</p>}
      {p.action !== undefined &&
        (isAction(p.action) ? (
          <Button variant="primary" onClick={p.action.run}>
            {p.action.label}
          </Button>
        ) : (
          p.action
        ))}
    </div>
  );
}

let sliderIds = 0;

/** A range control; arrow keys step it (the browser's own range input). */
export function Slider(p: {
  label: string;
  min: number;
  max: number;
  step: number;
  value: number;
  onChange: (value: number) => void;
  valueText?: string;
}): JSX.Element {
  const id = useRef(`slider-${++sliderIds}`);
  return (
    <input
      id={id.current}
      class="slider"
      type="range"
      aria-label={p.label}
      aria-valuetext={p.valueText}
      min={p.min}
      max={p.max}
      step={p.step}
      value={p.value}
      onInput={(e) => p.onChange(Number((e.currentTarget as HTMLInputElement).value))}
    />
  );
}

/** One line of a settings pane: a bold title, an optional description, the control beside or below. */
export function SettingsRow(p: {
  title: string;
  description?: ComponentChildren;
  stacked?: boolean;
  children?: ComponentChildren;
}): JSX.Element {
  return (
    <div class={`settings-row${p.stacked ? " is-stacked" : ""}`}>
      <div class="settings-row-text">
        <div class="settings-row-title">{p.title}</div>
        {p.description !== undefined && <div class="settings-row-desc">{p.description}</div>}
      </div>
      <div class="settings-row-control">{p.children}</div>
    </div>
  );
}

/**
 * A hidden chooser of picture files, several at once, opened through its `inputRef`. It is reset
 * after every choice, so the same file can be chosen again; an empty choice is not passed on.
 */
export function ImageChooser(p: { inputRef: Ref<HTMLInputElement>; onFiles: (files: File[]) => void }): JSX.Element {
  return (
    <input
      ref={p.inputRef}
      type="file"
      accept="image/*"
      multiple
      hidden
      onChange={(e) => {
        const input = e.currentTarget;
        const files = [...(input.files ?? [])];
        input.value = "";
        if (files.length > 0) p.onFiles(files);
      }}
    />
  );
}
