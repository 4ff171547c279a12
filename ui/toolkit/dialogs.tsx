// Confirmation and one-line prompt dialogs over the modal stack.

import type { JSX } from "preact";
import { useState } from "preact/hooks";
import { Button, TextField } from "./controls";
import { Dialog } from "./dialog";
import { ModalStack } from "./modal-stack";

export interface ConfirmOptions {
  readonly title: string;
  /** May hold line breaks. */
  readonly text?: string;
  readonly confirm?: string;
  readonly cancel?: string;
  /** Danger dialogs start on the cancel button, so Enter cancels. */
  readonly danger?: boolean;
}

/** True only when the confirm button was pressed. */
export async function confirmDialog(o: ConfirmOptions): Promise<boolean> {
  const answer = await ModalStack.open<boolean>((close) => (
    <Dialog
      title={o.title}
      size="sm"
      className="confirm-dialog"
      onClose={() => close(false)}
      footer={
        <>
          <Button variant="ghost" autofocus={o.danger === true} onClick={() => close(false)}>
            {o.cancel ?? "取消"}
          </Button>
          <Button variant={o.danger ? "danger" : "primary"} autofocus={o.danger !== true} onClick={() => close(true)}>
            {o.confirm ?? "确定"}
          </Button>
        </>
      }
    >
      {o.text && <p class="muted pre-line">{o.text}</p>}
    </Dialog>
  ));
  return answer === true;
}

export interface PromptOptions {
  readonly title: string;
  readonly label: string;
  readonly placeholder?: string;
  readonly initial?: string;
  readonly confirm?: string;
  /** An error text, or nothing when the value is acceptable. */
  readonly validate?: (value: string) => string | null | undefined;
  readonly maxLength?: number;
}

export const PROMPT_MAX_LENGTH = 200;

/** The trimmed text, or null when cancelled. */
export async function promptDialog(o: PromptOptions): Promise<string | null> {
  const answer = await ModalStack.open<string>((close) => <Prompt options={o} close={close} />);
  return typeof answer === "string" ? answer : null;
}

/** The note under a prompt's field once its text is as long as the field takes. */
const promptFull = (max: number) => `最多 ${max} 个字`;

function Prompt({ options: o, close }: { options: PromptOptions; close: (value?: string) => void }): JSX.Element {
  const max = o.maxLength ?? PROMPT_MAX_LENGTH;
  const [value, setValue] = useState(o.initial ?? "");
  const [error, setError] = useState<string | null>(null);
  const submit = (e: Event) => {
    e.preventDefault();
    const trimmed = value.trim();
    if (trimmed === "") {
      setError("请填写内容");
      return;
    }
    const problem = o.validate?.(trimmed);
    if (problem) {
      setError(problem);
      return;
    }
    close(trimmed);
  };
  return (
    <Dialog title={o.title} size="sm" onClose={() => close()}>
      <form class="prompt-form" onSubmit={submit} noValidate>
        <TextField
          label={o.label}
          value={value}
          placeholder={o.placeholder}
          maxLength={max}
          error={error}
          // The field drops what goes past its length, pasted text too: say so rather than cut silently.
          hint={value.length >= max ? promptFull(max) : undefined}
          selectOnFocus
          onInput={(v) => {
            setValue(v);
            setError(null);
          }}
        />
        <div class="dialog-foot">
          <Button variant="ghost" onClick={() => close()}>
            取消
          </Button>
          <Button variant="primary" type="submit">
            {o.confirm ?? "确定"}
          </Button>
        </div>
      </form>
    </Dialog>
  );
}
