// The dialog that writes one of the user's templates: name, body and the diary switch.

import type { JSX } from "preact";
import { useRef, useState } from "preact/hooks";
import { newId, TEMPLATE_NAME_MAX, type UserTemplate } from "../../core/index";
import { Button, Switch, TextField } from "../toolkit/controls";
import { Dialog } from "../toolkit/dialog";
import { ModalStack } from "../toolkit/modal-stack";
import { PLACEHOLDER_HELP } from "./expand";
import { checkTemplate } from "./profile-edits";

const BODY_ROWS = 10;
const BODY_EXAMPLE = "# {{date}} 周报\n\n## 本周完成\n- {{cursor}}";
const DIARY_SWITCH = "作为日记模板";

/** The saved template, or null when the dialog was cancelled. */
export async function templateDialog(existing: UserTemplate | null): Promise<UserTemplate | null> {
  const saved = await ModalStack.open<UserTemplate>((close) => <TemplateForm existing={existing} close={close} />);
  return saved ?? null;
}

let bodyIds = 0;

function TemplateForm({
  existing,
  close,
}: {
  existing: UserTemplate | null;
  close: (t?: UserTemplate) => void;
}): JSX.Element {
  const [name, setName] = useState(existing?.name ?? "");
  const [content, setContent] = useState(existing?.content ?? "");
  const [diary, setDiary] = useState(existing?.diary ?? false);
  const [error, setError] = useState<string | null>(null);
  const bodyId = useRef(`tpl-body-${++bodyIds}`);
  const save = () => {
    const r = checkTemplate(existing?.id ?? newId(), { name, content, diary });
    if ("error" in r) setError(r.error);
    else close(r.template);
  };
  return (
    <Dialog
      title={existing ? "编辑模板" : "新建模板"}
      size="md"
      className="template-dialog"
      onClose={() => close()}
      footer={
        <>
          <Button variant="ghost" onClick={() => close()}>
            取消
          </Button>
          <Button variant="primary" onClick={save}>
            保存
          </Button>
        </>
      }
    >
      <div class="tpl-form">
        <TextField
          label="模板名称"
          value={name}
          maxLength={TEMPLATE_NAME_MAX}
          placeholder="例如：周报、读书笔记"
          autofocus
          onInput={setName}
        />
        <div class="field">
          <label for={bodyId.current}>模板内容（Markdown）</label>
          <textarea
            id={bodyId.current}
            class="tpl-body"
            rows={BODY_ROWS}
            spellcheck={false}
            value={content}
            placeholder={BODY_EXAMPLE}
            aria-describedby={`${bodyId.current}-help`}
            onInput={(e) => setContent((e.currentTarget as HTMLTextAreaElement).value)}
          />
          <div id={`${bodyId.current}-help`} class="field-hint">
            {PLACEHOLDER_HELP}
          </div>
        </div>
        <div class="tpl-switch">
          <Switch checked={diary} label={DIARY_SWITCH} onChange={setDiary} />
          <span aria-hidden="true">作为日记模板（在「日记」里用它写今天的日记）</span>
        </div>
        {error && (
          <p class="field-error" role="alert">
            {error}
          </p>
        )}
      </div>
    </Dialog>
  );
}
