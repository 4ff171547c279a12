// The title field: one line that wraps and grows with its text; Enter or Arrow Down at its end
// moves on into the body.

import type { JSX, RefObject } from "preact";
import { useLayoutEffect, useRef } from "preact/hooks";
import { showToast } from "../toolkit";
import { cleanTitle, TITLE_CUT_MESSAGE, TITLE_MAX, titleOverflows } from "./pane-text";

export interface TitleFieldProps {
  value: string;
  readOnly: boolean;
  inputRef: RefObject<HTMLTextAreaElement | null>;
  onChange: (title: string) => void;
  /** Focus moves on into the body. */
  onLeave: () => void;
}

export function TitleField(p: TitleFieldProps): JSX.Element {
  // Grow to the content after every change, including titles set from the store.
  useLayoutEffect(() => {
    const el = p.inputRef.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${el.scrollHeight}px`;
  }, [p.value]);
  // The field's own length limit cuts what does not fit without a word; the user is told. While
  // an input method composes, its letters are not the text yet: the composed result is judged.
  const composing = useRef<{ title: string; from: number; to: number } | null>(null);
  const tellIfCut = (el: HTMLTextAreaElement, from: number, to: number, inserted: string, title = el.value) => {
    if (titleOverflows(title, from, to, inserted)) showToast(TITLE_CUT_MESSAGE);
  };
  return (
    <textarea
      ref={p.inputRef}
      class="ed-title"
      rows={1}
      maxLength={TITLE_MAX}
      readOnly={p.readOnly}
      placeholder="标题（可以不写，列表里会用第一行）"
      aria-label="标题"
      spellcheck={false}
      value={p.value}
      onBeforeInput={(e) => {
        const el = e.currentTarget;
        if (e.isComposing || e.inputType === "insertCompositionText") return;
        const inserted = e.data ?? e.dataTransfer?.getData("text/plain") ?? "";
        if (inserted !== "") tellIfCut(el, el.selectionStart, el.selectionEnd, inserted);
      }}
      onCompositionStart={(e) => {
        const el = e.currentTarget;
        composing.current = { title: el.value, from: el.selectionStart, to: el.selectionEnd };
      }}
      onCompositionEnd={(e) => {
        const start = composing.current;
        composing.current = null;
        if (start) tellIfCut(e.currentTarget, start.from, start.to, e.data, start.title);
      }}
      onInput={(e) => {
        const el = e.currentTarget;
        const clean = cleanTitle(el.value);
        if (clean !== el.value) {
          const at = el.selectionStart;
          el.value = clean;
          el.setSelectionRange(at, at);
        }
        p.onChange(clean);
      }}
      onKeyDown={(e) => {
        const el = e.currentTarget;
        const atEnd = el.selectionStart === el.value.length && el.selectionEnd === el.value.length;
        if (e.key === "Enter" && !e.isComposing) {
          e.preventDefault();
          p.onLeave();
        } else if (e.key === "ArrowDown" && atEnd) {
          e.preventDefault();
          p.onLeave();
        }
      }}
    />
  );
}
