// The password change and account deletion dialogs of the account pane.

import type { JSX } from "preact";
import { useRef, useState } from "preact/hooks";
import { syncMessage, type SyncEngine } from "../../core/index";
import { Button, Dialog, ModalStack, showToast, TextField } from "../toolkit/index";
import { checkNewPassword } from "./form-checks";

function PasswordDialog({ engine, close }: { engine: SyncEngine; close: () => void }): JSX.Element {
  const [old, setOld] = useState("");
  const [next, setNext] = useState("");
  const [repeat, setRepeat] = useState("");
  const [revokeOthers, setRevokeOthers] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const first = useRef<HTMLInputElement>(null);
  const submit = async (e: Event) => {
    e.preventDefault();
    const problem = checkNewPassword(next, repeat);
    setError(problem);
    if (problem !== null || busy) return;
    setBusy(true);
    try {
      await engine.changePassword(old, next, revokeOthers);
      showToast(revokeOthers ? "密码已修改，其他设备需要重新登录" : "密码已修改", { tone: "success" });
      close();
    } catch (err) {
      setError(syncMessage(err));
      setBusy(false);
      // The busy button let the focus go; the current password is what a refusal is most often about.
      first.current?.focus();
    }
  };
  return (
    <Dialog title="修改密码" size="sm" persistent={busy} onClose={() => !busy && close()}>
      <form class="sync-dialog-form" noValidate onSubmit={(e) => void submit(e)}>
        <TextField
          label="现在的密码"
          type="password"
          autoComplete="current-password"
          value={old}
          onInput={setOld}
          inputRef={first}
        />
        <TextField
          label="新密码"
          type="password"
          autoComplete="new-password"
          hint="至少 8 位"
          value={next}
          onInput={setNext}
        />
        <TextField
          label="再输入一次新密码"
          type="password"
          autoComplete="new-password"
          value={repeat}
          onInput={setRepeat}
        />
        <label class="check-row">
          <input
            type="checkbox"
            checked={revokeOthers}
            onChange={(e) => setRevokeOthers((e.currentTarget as HTMLInputElement).checked)}
          />
          让其他设备退出登录（推荐）
        </label>
        {error !== null && (
          <div class="notice is-error" role="alert">
            {error}
          </div>
        )}
        <div class="dialog-actions">
          <Button variant="ghost" disabled={busy} onClick={close}>
            取消
          </Button>
          <Button type="submit" variant="primary" busy={busy}>
            修改密码
          </Button>
        </div>
      </form>
    </Dialog>
  );
}

function DeleteDialog({ engine, close }: { engine: SyncEngine; close: () => void }): JSX.Element {
  const [password, setPassword] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  const submit = async (e: Event) => {
    e.preventDefault();
    if (busy) return;
    if (password === "") {
      setError("请输入密码确认");
      return;
    }
    setBusy(true);
    try {
      await engine.deleteAccount(password);
      showToast("云端账号和数据已删除，本机的笔记还在", { tone: "success" });
      close();
    } catch (err) {
      setError(syncMessage(err));
      setBusy(false);
      field.current?.focus(); // the busy button let the focus go
    }
  };
  return (
    <Dialog title="删除云端账号" size="sm" persistent={busy} onClose={() => !busy && close()}>
      <form class="sync-dialog-form" noValidate onSubmit={(e) => void submit(e)}>
        <p>
          这会<strong>永久删除</strong>云端的账号和上面保存的所有笔记、图片，其他设备上的账号也会失效。
          <strong>这台设备上的笔记不受影响</strong>
          ，你随时可以注册新账号再同步上去。
        </p>
        <TextField
          label="输入密码确认"
          type="password"
          autoComplete="current-password"
          value={password}
          onInput={setPassword}
          error={error}
          inputRef={field}
        />
        <div class="dialog-actions">
          <Button variant="ghost" disabled={busy} onClick={close}>
            取消
          </Button>
          <Button type="submit" variant="danger" busy={busy}>
            永久删除账号
          </Button>
        </div>
      </form>
    </Dialog>
  );
}

export function openPasswordDialog(engine: SyncEngine): void {
  void ModalStack.open<void>((close) => <PasswordDialog engine={engine} close={() => close()} />);
}

export function openDeleteDialog(engine: SyncEngine): void {
  void ModalStack.open<void>((close) => <DeleteDialog engine={engine} close={() => close()} />);
}
