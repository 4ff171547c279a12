// The sign-in and registration form of the "云同步" tab.

import type { JSX } from "preact";
import { useState } from "preact/hooks";
import { syncMessage } from "../../core/index";
import { useAppState, useServices } from "../app/index";
import { Button, Icon, IconButton, Segmented, showToast, TextField } from "../toolkit/index";
import { checkSignIn, type FieldErrors } from "./form-checks";

type Mode = "login" | "register";

function PasswordField(p: {
  label: string;
  value: string;
  onInput: (v: string) => void;
  error?: string;
  hint?: string;
  autoComplete: string;
}): JSX.Element {
  const [shown, setShown] = useState(false);
  return (
    <TextField
      label={p.label}
      type={shown ? "text" : "password"}
      plain
      autoComplete={p.autoComplete}
      value={p.value}
      onInput={p.onInput}
      error={p.error}
      hint={p.hint}
      trailing={
        <IconButton
          label={shown ? "隐藏密码" : "显示密码"}
          icon="eye"
          size={16}
          active={shown}
          onClick={() => setShown(!shown)}
        />
      }
    />
  );
}

export function SignInForm(): JSX.Element {
  const sync = useAppState((s) => s.sync);
  const services = useServices();
  const defaultServer = services.sync()?.defaultServer ?? "";
  const custom = sync.needsLogin && sync.server !== defaultServer;
  const [mode, setMode] = useState<Mode>("login");
  const [username, setUsername] = useState(sync.username);
  const [password, setPassword] = useState("");
  const [repeat, setRepeat] = useState("");
  const [invite, setInvite] = useState("");
  const [server, setServer] = useState(custom ? sync.server : "");
  const [serverOpen, setServerOpen] = useState(custom);
  const [errors, setErrors] = useState<FieldErrors>({});
  const [formError, setFormError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const register = mode === "register";

  const submit = async (e: Event) => {
    e.preventDefault();
    if (busy) return;
    const found = checkSignIn({ register, username, password, repeat, invite });
    setErrors(found);
    setFormError(null);
    if (Object.keys(found).length > 0) return;
    const engine = services.sync();
    if (!engine) {
      setFormError("云同步没能启动，请重新打开页面再试");
      return;
    }
    setBusy(true);
    try {
      await engine.signIn(server, username, password, invite, register);
      showToast(register ? "注册成功，开始同步" : "登录成功，开始同步", { tone: "success" });
    } catch (err) {
      setFormError(syncMessage(err));
      setBusy(false);
    }
  };

  return (
    <form class="sync-form" noValidate onSubmit={(e) => void submit(e)}>
      {sync.needsLogin ? (
        <div class="notice is-warn" role="status">
          <strong>{sync.revoked ? "这台设备的登录已失效" : "已退出云同步"}</strong>
          <p>本机的笔记都还在。重新登录同一个账号后会接着上次的进度同步。</p>
        </div>
      ) : (
        <header class="sync-form-head">
          <Icon name="cloud" size={28} />
          <h3>用账号把笔记同步到所有设备</h3>
          <p>手机、电脑、网页上的笔记保持一致；离线时写的，联网后自动合并，不会丢。</p>
        </header>
      )}
      <Segmented<Mode>
        label="登录或注册"
        options={[
          { value: "login", label: "登录" },
          { value: "register", label: "注册新账号" },
        ]}
        value={mode}
        onChange={(m) => {
          setMode(m);
          setErrors({});
          setFormError(null);
        }}
      />
      <TextField
        label="账号名"
        placeholder="例如 xiaoming"
        plain
        autoComplete="username"
        value={username}
        onInput={setUsername}
        error={errors.username}
      />
      <PasswordField
        label="密码"
        autoComplete={register ? "new-password" : "current-password"}
        value={password}
        onInput={setPassword}
        error={errors.password}
        hint={register ? "至少 8 位。请记好它：忘记密码无法找回。" : undefined}
      />
      {register && (
        <>
          <PasswordField
            label="再输入一次密码"
            autoComplete="new-password"
            value={repeat}
            onInput={setRepeat}
            error={errors.repeat}
          />
          <TextField
            label="邀请码"
            plain
            value={invite}
            onInput={setInvite}
            error={errors.invite}
            hint="这台服务器不对外开放注册，需要管理员给的邀请码。"
          />
        </>
      )}
      <button type="button" class="link-btn" aria-expanded={serverOpen} onClick={() => setServerOpen(!serverOpen)}>
        {serverOpen ? "收起服务器设置" : "高级：使用自己的服务器"}
      </button>
      {serverOpen && (
        <TextField
          label="服务器地址"
          placeholder={defaultServer}
          plain
          value={server}
          onInput={setServer}
          hint="留空使用默认服务器。只能用 https://（本机和局域网地址可以用 http://）。"
        />
      )}
      {formError !== null && (
        <div class="notice is-error" role="alert">
          {formError}
        </div>
      )}
      <Button type="submit" variant="primary" full busy={busy}>
        {register ? "注册并开始同步" : "登录并开始同步"}
      </Button>
      <p class="privacy-note">
        <strong>关于隐私：</strong>
        为了在服务器上合并多台设备的修改，笔记内容会以明文保存在你登录的服务器里（传输全程加密），并不是端到端加密。请只连接你信任的服务器。不登录的话，你的笔记不会发送到任何地方。
      </p>
    </form>
  );
}
