// Full-window screens for when the notebook cannot be used: another window holds it, start-up
// failed, or the interface broke. Each leaves only by its one button.

import { Component, type ComponentChildren, type JSX } from "preact";
import { useState } from "preact/hooks";
import { editorRegistry } from "../app/editor-registry";
import { Logo } from "../toolkit/icons";
import { Button } from "../toolkit/controls";

function Gate(p: { title: string; text: string; code?: string; children: ComponentChildren }): JSX.Element {
  return (
    <main class="gate">
      <div class="gate-card">
        <Logo size={56} />
        <h1>{p.title}</h1>
        <p>{p.text}</p>
        {p.code !== undefined && <code class="gate-code">{p.code}</code>}
        <div class="gate-actions">{p.children}</div>
      </div>
    </main>
  );
}

/** The message of a thrown value; a non-error's text form. */
export function errorText(err: unknown): string {
  if (err instanceof Error) return err.message || err.name;
  if (err !== null && typeof err === "object" && "message" in err && typeof err.message === "string")
    return err.message;
  return String(err);
}

export function TakeOverScreen({ onTakeOver }: { onTakeOver: () => void }): JSX.Element {
  const [busy, setBusy] = useState(false);
  return (
    <Gate
      title="笔记已经在另一个窗口里打开了"
      text="同一时间只能在一个窗口里编辑，不然两边的改动会互相覆盖。你可以回到那个窗口，或者在这个窗口里接着用——那个窗口会先把没保存的字存好，然后停下来。"
    >
      <Button
        variant="primary"
        busy={busy}
        onClick={() => {
          setBusy(true);
          onTakeOver();
        }}
      >
        在这个窗口里使用
      </Button>
    </Gate>
  );
}

export function StartFailedScreen({ error }: { error: unknown }): JSX.Element {
  return (
    <Gate
      title="打不开本地的笔记库"
      text="浏览器没有允许这个页面使用本地数据库。如果你开着“无痕 / 隐私浏览”，请换到普通窗口再打开；也可能是磁盘空间不足。"
      code={errorText(error)}
    >
      <Button variant="primary" onClick={() => location.reload()}>
        重试
      </Button>
    </Gate>
  );
}

export function CrashScreen({ error }: { error: unknown }): JSX.Element {
  return (
    <Gate
      title="出了点小问题"
      text="界面遇到了一个没预料到的错误。你的笔记保存在本机，重新加载之后都还在。"
      code={errorText(error)}
    >
      <Button variant="primary" onClick={() => location.reload()}>
        重新加载
      </Button>
    </Gate>
  );
}

/** Catches rendering errors of the whole frame: logs, saves what editors hold, shows the crash screen. */
export class ErrorGuard extends Component<{ children: ComponentChildren }, { error: unknown; failed: boolean }> {
  override state = { error: null as unknown, failed: false };

  override componentDidCatch(error: unknown): void {
    console.error("界面出错", error);
    void editorRegistry.flush().catch(() => {});
    this.setState({ error, failed: true });
  }

  override render(): ComponentChildren {
    return this.state.failed ? <CrashScreen error={this.state.error} /> : this.props.children;
  }
}
