// The settings pane of phrases and templates. It shows the profile of the application state, so
// changes from other devices appear here too; every change writes the whole profile.

import type { JSX } from "preact";
import { useState } from "preact/hooks";
import type { Profile, UserTemplate } from "../../core/index";
import { useAppState } from "../app/hooks";
import { useServices } from "../app/services";
import { appStore } from "../app/app-store";
import { Button, IconButton } from "../toolkit/controls";
import { confirmDialog } from "../toolkit/dialogs";
import { showToast } from "../toolkit/toast";
import { BUILTIN_TEMPLATES } from "./builtins";
import {
  addPhrase,
  movePhrase,
  moveTemplate,
  PHRASE_LENGTH_MAX,
  putTemplate,
  removePhrase,
  removeTemplate,
} from "./profile-edits";
import { templateDialog } from "./template-dialog";
import "./templates.css";

const DiaryChip = () => <span class="chip">日记</span>;

export function PhrasesPane(): JSX.Element {
  const { repo } = useServices();
  const profile = useAppState((s) => s.profile);
  const [typed, setTyped] = useState("");
  // Each edit starts from the profile as stored: the state hears of a write only after it, so two
  // quick edits read from it would both start from before either.
  const write = (edit: (p: Profile) => Profile): Promise<void> =>
    repo.updateProfile(edit).then(
      () => undefined,
      (err: unknown) => {
        console.error("保存设置失败", err);
        showToast.error("没有保存成功，请再试一次");
      },
    );
  const add = () => {
    const r = addPhrase(appStore.get().profile, typed);
    if (r === null) return;
    if ("refused" in r) {
      showToast(r.refused);
      return;
    }
    setTyped("");
    void write((p) => {
      const again = addPhrase(p, typed);
      return again !== null && "profile" in again ? again.profile : p;
    });
  };
  const edit = async (existing: UserTemplate | null) => {
    const t = await templateDialog(existing);
    if (t) await write((p) => putTemplate(p, t));
  };
  const remove = async (t: UserTemplate) => {
    const yes = await confirmDialog({ title: `删除模板「${t.name}」？`, confirm: "删除", danger: true });
    if (yes) await write((p) => removeTemplate(p, t.id));
  };
  const last = (i: number, n: number) => i === n - 1;
  return (
    <div class="phrases-pane">
      <h3 class="pane-heading">常用语</h3>
      <p class="muted">编辑时点工具栏上的「更多 → 常用语」，一键插入。跟随账号同步到其他设备。</p>
      <ul class="phrase-list" aria-label="常用语">
        {profile.phrases.map((ph, i) => (
          <li key={`${i}:${ph}`} class="phrase-row">
            <span class="phrase-text">{ph}</span>
            <IconButton
              label="上移"
              icon="chevronUp"
              disabled={i === 0}
              onClick={() => void write((p) => movePhrase(p, i, -1))}
            />
            <IconButton
              label="下移"
              icon="chevronDown"
              disabled={last(i, profile.phrases.length)}
              onClick={() => void write((p) => movePhrase(p, i, 1))}
            />
            <IconButton label="删除这条" icon="close" onClick={() => void write((p) => removePhrase(p, i))} />
          </li>
        ))}
      </ul>
      <form
        class="phrase-add"
        onSubmit={(e) => {
          e.preventDefault();
          add();
        }}
      >
        <input
          type="text"
          class="phrase-input"
          value={typed}
          maxLength={PHRASE_LENGTH_MAX}
          placeholder="添加一条，例如：今天也要好好吃饭"
          aria-label="新的常用语"
          onInput={(e) => setTyped((e.currentTarget as HTMLInputElement).value)}
        />
        <Button type="submit" variant="soft" disabled={typed.trim() === ""}>
          添加
        </Button>
      </form>
      <div class="pane-heading-row">
        <h3 class="pane-heading">我的模板</h3>
        <Button size="sm" variant="soft" icon="plus" onClick={() => void edit(null)}>
          新建模板
        </Button>
      </div>
      {profile.templates.length === 0 ? (
        <p class="muted">
          还没有自己的模板。点右上角的「新建模板」，之后在笔记列表顶部的模板按钮、或 Ctrl/⌘ K 里就能用。
        </p>
      ) : (
        <ul class="tpl-list" aria-label="我的模板">
          {profile.templates.map((t, i) => (
            <li key={t.id} class="tpl-row">
              <button type="button" class="tpl-open" onClick={() => void edit(t)}>
                <strong>{t.name}</strong>
                {t.diary && <DiaryChip />}
              </button>
              <IconButton
                label="上移"
                icon="chevronUp"
                disabled={i === 0}
                onClick={() => void write((p) => moveTemplate(p, t.id, -1))}
              />
              <IconButton
                label="下移"
                icon="chevronDown"
                disabled={last(i, profile.templates.length)}
                onClick={() => void write((p) => moveTemplate(p, t.id, 1))}
              />
              <IconButton label="删除模板" icon="trash" onClick={() => void remove(t)} />
            </li>
          ))}
        </ul>
      )}
      <h3 class="pane-heading">内置模板</h3>
      <ul class="tpl-list" aria-label="内置模板">
        {BUILTIN_TEMPLATES.map((t) => (
          <li key={t.id} class="tpl-row is-builtin">
            <span>{t.name}</span>
            {t.diary && <DiaryChip />}
          </li>
        ))}
      </ul>
    </div>
  );
}
