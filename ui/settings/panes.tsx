// The settings dialog's own panes: appearance, editor, data and about. Every control writes at once.

import type { JSX } from "preact";
import { useEffect, useState } from "preact/hooks";
import { formatBytes } from "../../core/index";
import {
  ACCENTS,
  APP_VERSION,
  appStore,
  FONT_SIZE_MAX,
  FONT_SIZE_MIN,
  isDark,
  LINE_HEIGHT_MAX,
  LINE_HEIGHT_MIN,
  modLabel,
  PAPERS,
  registry,
  systemPrefersDark,
  useAppState,
  useServices,
  type Settings,
} from "../app/index";
import * as slots from "../app/slots";
import { Icon, Segmented, SettingsRow, showToast, Slider, Switch } from "../toolkit/index";

const set = (patch: Partial<Settings>) => appStore.updateSettings(patch);
const DAILY_GOALS = [0, 300, 500, 1000, 2000] as const;
const ACCENT_CHECK_DARK = "#1b1814";

function Swatches(p: {
  label: string;
  items: typeof PAPERS;
  value: string;
  dark: boolean;
  round?: boolean;
  onPick: (id: string) => void;
}): JSX.Element {
  return (
    <div class={`swatches${p.round ? " is-round" : ""}`} role="radiogroup" aria-label={p.label}>
      {p.items.map((it) => {
        const on = it.id === p.value;
        const colour = p.dark ? it.dark : it.light;
        return (
          <button
            key={it.id}
            type="button"
            role="radio"
            aria-checked={on}
            aria-label={it.name}
            title={it.name}
            class={`swatch${on ? " is-on" : ""}`}
            onClick={() => p.onPick(it.id)}
          >
            <span class="swatch-fill" style={{ background: colour, color: p.dark ? ACCENT_CHECK_DARK : "#fff" }}>
              {on && <Icon name="check" size={14} />}
            </span>
            {!p.round && <span class="swatch-name">{it.name}</span>}
          </button>
        );
      })}
    </div>
  );
}

export function AppearancePane(): JSX.Element {
  const s = useAppState((st) => st.settings);
  const dark = isDark(s, systemPrefersDark());
  return (
    <>
      <SettingsRow title="明暗" description="跟随系统会在白天和夜里自动切换">
        <Segmented
          label="明暗"
          value={s.mode}
          onChange={(mode) => set({ mode })}
          options={[
            { value: "system", label: "跟随系统" },
            { value: "light", label: "浅色" },
            { value: "dark", label: "深色" },
          ]}
        />
      </SettingsRow>
      <SettingsRow title="纸张" description="整个应用的底色" stacked>
        <Swatches label="纸张" items={PAPERS} value={s.paper} dark={dark} onPick={(paper) => set({ paper })} />
      </SettingsRow>
      <SettingsRow title="强调色" description="按钮、选中项、链接的颜色" stacked>
        <Swatches
          label="强调色"
          items={ACCENTS}
          value={s.accent}
          dark={dark}
          round
          onPick={(accent) => set({ accent })}
        />
      </SettingsRow>
      <SettingsRow title="笔记列表">
        <Segmented
          label="列表样式"
          value={s.layout}
          onChange={(layout) => set({ layout })}
          options={[
            { value: "list", label: "列表" },
            { value: "grid", label: "网格" },
          ]}
        />
      </SettingsRow>
      <SettingsRow title="排序">
        <Segmented
          label="排序"
          value={s.sort}
          onChange={(sort) => set({ sort })}
          options={[
            { value: "updated", label: "最近修改" },
            { value: "created", label: "创建时间" },
            { value: "title", label: "标题" },
          ]}
        />
      </SettingsRow>
    </>
  );
}

export function EditorPane(): JSX.Element {
  const s = useAppState((st) => st.settings);
  const goal = useAppState((st) => st.profile.dailyGoal);
  const { repo } = useServices();
  const shownGoal = (DAILY_GOALS as readonly number[]).includes(goal) ? goal : null;
  return (
    <>
      <div
        class={`editor-sample font-${s.editorFont}`}
        aria-hidden="true"
        style={{ fontSize: `${s.fontSize}px`, lineHeight: s.lineHeight }}
      >
        <h3>秋天的第一场雨</h3>
        <p>窗外下起了雨，桌上的茶还热着。Newsreader 的数字 0123456789 和中文放在一起，也要好看。</p>
      </div>
      <SettingsRow title="正文字体">
        <Segmented
          label="正文字体"
          value={s.editorFont}
          onChange={(editorFont) => set({ editorFont })}
          options={[
            { value: "serif", label: "衬线" },
            { value: "sans", label: "无衬线" },
            { value: "mono", label: "等宽" },
          ]}
        />
      </SettingsRow>
      <SettingsRow title="字号" description={`${s.fontSize} 像素`}>
        <Slider
          label="字号"
          min={FONT_SIZE_MIN}
          max={FONT_SIZE_MAX}
          step={1}
          value={s.fontSize}
          valueText={`${s.fontSize} 像素`}
          onChange={(fontSize) => set({ fontSize })}
        />
      </SettingsRow>
      <SettingsRow title="行距" description={`${s.lineHeight.toFixed(1)} 倍`}>
        <Slider
          label="行距"
          min={LINE_HEIGHT_MIN}
          max={LINE_HEIGHT_MAX}
          step={0.1}
          value={s.lineHeight}
          valueText={`${s.lineHeight.toFixed(1)} 倍`}
          onChange={(v) => set({ lineHeight: Math.round(v * 10) / 10 })}
        />
      </SettingsRow>
      <SettingsRow title="版心宽度" description="编辑区文字的最大宽度">
        <Segmented
          label="版心宽度"
          value={s.editorWidth}
          onChange={(editorWidth) => set({ editorWidth })}
          options={[
            { value: "narrow", label: "窄" },
            { value: "normal", label: "适中" },
            { value: "wide", label: "宽" },
          ]}
        />
      </SettingsRow>
      <SettingsRow title="专注模式" description="只让光标所在的行（或段落）保持清晰，其余淡下去">
        <Segmented
          label="专注模式"
          value={s.focusMode}
          onChange={(focusMode) => set({ focusMode })}
          options={[
            { value: "off", label: "关" },
            { value: "line", label: "当前行" },
            { value: "paragraph", label: "当前段" },
          ]}
        />
      </SettingsRow>
      <SettingsRow title="打字机模式" description="光标所在的行始终保持在屏幕中间">
        <Switch label="打字机模式" checked={s.typewriter} onChange={(typewriter) => set({ typewriter })} />
      </SettingsRow>
      <SettingsRow title="拼写检查" description="浏览器自带的拼写检查，中文不受影响">
        <Switch label="拼写检查" checked={s.spellcheck} onChange={(spellcheck) => set({ spellcheck })} />
      </SettingsRow>
      <SettingsRow title="每日写作目标" description="在日记页显示今天写了多少字，0 表示不设目标（跟随账号同步）">
        <Segmented<number>
          label="每日写作目标"
          value={shownGoal}
          onChange={(dailyGoal) =>
            void repo
              .updateProfile((p) => ({ ...p, dailyGoal }))
              .catch(() => showToast("没能保存写作目标", { tone: "error" }))
          }
          options={DAILY_GOALS.map((g) => ({ value: g, label: g === 0 ? "不设" : String(g) }))}
        />
      </SettingsRow>
    </>
  );
}

type Persisted = boolean | null;

export function DataPane(): JSX.Element {
  const notes = useAppState((st) => st.notes);
  const folders = useAppState((st) => st.folders);
  const { host } = useServices();
  const [used, setUsed] = useState<number | null>(null);
  const [persisted, setPersisted] = useState<Persisted>(null);
  useEffect(() => {
    const storage = typeof navigator !== "undefined" ? navigator.storage : undefined;
    storage?.estimate?.().then(
      (e) => setUsed(e.usage ?? null),
      () => {},
    );
    storage?.persisted?.().then(setPersisted, () => {});
  }, []);
  let live = 0,
    images = 0,
    trashed = 0;
  for (const n of notes.values()) {
    if (n.deletedAt === null) {
      live++;
      images += n.images.length;
    } else trashed++;
  }
  let liveFolders = 0;
  for (const f of folders.values()) f.deletedAt === null ? liveFolders++ : trashed++;
  const askPersist = async () => {
    const granted = (await navigator.storage?.persist?.().catch(() => false)) === true;
    setPersisted(granted);
    showToast(granted ? "已开启持久存储" : "浏览器没有同意：多使用、把本站添加到主屏幕 / 书签有助于获得批准", {
      tone: granted ? "success" : "info",
    });
  };
  const rows = registry.get(slots.dataRows);
  const updater = host.updater !== null;
  return (
    <>
      <div class="figures">
        {[
          [live, "篇笔记"],
          [liveFolders, "个文件夹"],
          [images, "张图片"],
        ].map(([n, label]) => (
          <div class="figure" key={label}>
            <strong>{n}</strong>
            <span>{label}</span>
          </div>
        ))}
        <div class="figure">
          <strong>{used === null ? "—" : formatBytes(used)}</strong>
          <span>本机占用</span>
        </div>
      </div>
      {rows.map((Row, i) => (
        <Row key={i} />
      ))}
      {persisted === false && (
        <SettingsRow
          title="保护本机数据"
          description="浏览器在磁盘空间紧张时，可能会清理网页的存储。请求「持久存储」后，浏览器就不会自动清理这里的笔记了。"
        >
          <button type="button" class="btn btn-soft btn-md" onClick={() => void askPersist()}>
            请求持久存储
          </button>
        </SettingsRow>
      )}
      {persisted === true && (
        <SettingsRow title="持久存储" description="已开启：浏览器不会在空间紧张时自动清理这里的笔记。" />
      )}
      <SettingsRow title="回收站" description="删除的笔记和文件夹先进回收站，放满 30 天后自动清除。">
        <span>{`${trashed} 项`}</span>
      </SettingsRow>
      <p class="privacy-note">
        {`笔记保存在这个${host.desktop ? "应用" : "浏览器"}的本地数据库里，没有登录云同步就不会发送到任何地方`}
        {updater && "；应用唯一会联网的另一件事是检查更新（只读取官网上的公开版本文件，可以在「快捷键与关于」里关掉）"}
        。云同步不等于备份——建议定期导出一份。
      </p>
    </>
  );
}

/** Every shortcut of the workspace, as the user reads them; the web edition's new-note keys are in its text. */
function shortcuts(mod: string): ReadonlyArray<readonly [string, string]> {
  return [
    [`${mod} K`, "搜索笔记、执行命令"],
    [`${mod} N`, "新建笔记（浏览器里是 Ctrl/⌘ Alt N）"],
    [`${mod} S`, "立即保存（平时停手后会自动保存）"],
    [`${mod} ⇧ P`, "预览 / 回到编辑"],
    [`${mod} ⇧ F`, "沉浸写作（隐藏侧栏和列表）"],
    [`${mod} ,`, "打开设置"],
    [`${mod} B / I / E`, "粗体 / 斜体 / 行内代码"],
    [`${mod} ⇧ X`, "删除线"],
    [`${mod} ⇧ K`, "插入链接"],
    [`${mod} Z / ⇧ Z`, "撤销 / 重做"],
    [`${mod} F`, "在这篇笔记里查找"],
    ["[[", "链接到另一篇笔记"],
    ["#标签", "给笔记打标签"],
    ["Esc", "退出沉浸写作 / 关闭预览 / 返回"],
  ];
}

export function AboutPane(): JSX.Element {
  const { host } = useServices();
  const autoUpdate = useAppState((st) => st.settings.autoUpdate);
  const UpdateRows = registry.get(slots.updateRows);
  return (
    <>
      <div class="about-head">
        <h3>Tamblor</h3>
        <span>{`版本 ${APP_VERSION} · ${host.desktop ? "桌面版" : "网页版"}`}</span>
      </div>
      <p>只属于你的笔记本：写在本机，需要时同步到你自己的服务器。</p>
      {host.updater !== null && UpdateRows && (
        <>
          <h4>
            <Icon name="restore" /> 软件更新
          </h4>
          <UpdateRows host={host} />
          <SettingsRow
            title="自动检查更新"
            description="打开应用后读取官网上的版本文件，一天最多一次；不发送任何笔记和设备信息"
          >
            <Switch label="自动检查更新" checked={autoUpdate} onChange={(v) => set({ autoUpdate: v })} />
          </SettingsRow>
        </>
      )}
      <h4>
        <Icon name="keyboard" /> 键盘快捷键
      </h4>
      <dl class="shortcut-list">
        {shortcuts(modLabel()).map(([keys, what]) => (
          <div key={keys}>
            <dt>
              <kbd>{keys}</kbd>
            </dt>
            <dd>{what}</dd>
          </div>
        ))}
      </dl>
    </>
  );
}
