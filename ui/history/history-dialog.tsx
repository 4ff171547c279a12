// The history dialog of one note: its earlier versions, each compared with the current text line
// by line, and archiving, restoring and deleting. Every change goes through the repository; the
// dialog keeps only what is on screen.

import "./history.css";
import type { JSX } from "preact";
import { useEffect, useMemo, useState } from "preact/hooks";
import { agoLabel, fullDateTime, versionKindLabel, type Note, type NoteVersion } from "../../core";
import { editorRegistry, useAppState, useClock, useServices } from "../app";
import { Button, confirmDialog, Dialog, EmptyState, ModalStack, showToast } from "../toolkit";
import { lineDiffRows } from "./diff-rows";

const UNTITLED = "（无标题）";

/** Puts the history dialog of `noteId` on the modal stack. */
export function openHistoryDialog(noteId: string): void {
  void ModalStack.open<void>((close) => <HistoryDialog noteId={noteId} onClose={() => close()} />);
}

function HistoryDialog({ noteId, onClose }: { noteId: string; onClose: () => void }): JSX.Element {
  const { repo } = useServices();
  const note = useAppState((s) => s.notes.get(noteId));
  const [versions, setVersions] = useState<NoteVersion[] | null>(null);
  const [picked, setPicked] = useState<string | null>(null);
  const [showDetail, setShowDetail] = useState(false);
  const [restoring, setRestoring] = useState(false);
  const writable = !!note && note.deletedAt === null;

  async function reload(): Promise<void> {
    await editorRegistry.flush(noteId);
    const list = await repo.listVersions(noteId);
    setVersions(list);
    setPicked((p) => (p !== null && list.some((v) => v.id === p) ? p : (list[0]?.id ?? null)));
  }

  useEffect(() => {
    reload().catch(failed);
  }, []);

  async function archive(): Promise<void> {
    await editorRegistry.flush(noteId);
    const saved = await repo.saveManualVersion(noteId);
    showToast(saved ? "已存档当前内容" : "当前内容已经存过档了", { tone: saved ? "success" : "info" });
    await reload();
  }

  async function remove(id: string): Promise<void> {
    const sure = await confirmDialog({
      title: "删除这个历史版本？",
      text: "只是删掉这条历史记录，不影响现在的笔记。",
      confirm: "删除",
      danger: true,
    });
    if (!sure) return;
    await repo.deleteVersion(id);
    setShowDetail(false);
    await reload();
  }

  async function restore(id: string): Promise<void> {
    setRestoring(true);
    try {
      await editorRegistry.flush(noteId);
      const restored = await repo.restoreVersion(id);
      if (restored) {
        showToast("已恢复到这个版本；恢复之前的样子也存进了历史", { tone: "success" });
        onClose();
        return;
      }
      // The version or the note vanished meanwhile: nothing changed, the list shows what is left.
      await reload();
    } catch (err) {
      failed(err);
    }
    setRestoring(false);
  }

  const version = versions?.find((v) => v.id === picked) ?? null;
  const footer = (
    <>
      <Button variant="ghost" class="foot-start" disabled={!writable} onClick={() => void archive().catch(failed)}>
        存档当前内容
      </Button>
      <Button variant="danger" disabled={!version} onClick={() => void (version && remove(version.id).catch(failed))}>
        删除此版本
      </Button>
      <Button
        variant="primary"
        disabled={!version || !writable}
        busy={restoring}
        onClick={() => version && void restore(version.id)}
      >
        恢复到这个版本
      </Button>
    </>
  );

  return (
    <Dialog title="历史版本" size="xl" className="history" onClose={onClose} footer={footer}>
      {versions === null ? (
        <div class="history-loading">
          <span class="spinner" aria-label="正在载入" />
        </div>
      ) : versions.length === 0 ? (
        <EmptyState
          title="还没有历史版本"
          text="写一会儿之后，应用会自动留下历史版本；也可以随时点左下角「存档当前内容」。"
        />
      ) : (
        <div class={showDetail ? "history-cols is-detail" : "history-cols"}>
          <VersionList
            versions={versions}
            picked={picked}
            onPick={(id) => {
              setPicked(id);
              setShowDetail(true);
            }}
          />
          <div class="history-detail">
            <button type="button" class="btn btn-ghost btn-sm history-back" onClick={() => setShowDetail(false)}>
              ‹ 版本列表
            </button>
            {version && note && <VersionDetail version={version} note={note} />}
          </div>
        </div>
      )}
    </Dialog>
  );
}

function failed(err: unknown): void {
  console.error("历史版本操作失败", err);
  showToast("操作没有成功，请再试一次", { tone: "error" });
}

function VersionList(p: {
  versions: readonly NoteVersion[];
  picked: string | null;
  onPick: (id: string) => void;
}): JSX.Element {
  const now = useClock();
  return (
    <nav class="history-list" aria-label="版本列表">
      <ul>
        {p.versions.map((v) => (
          <li key={v.id}>
            <button
              type="button"
              class={v.id === p.picked ? "history-entry is-picked" : "history-entry"}
              aria-current={v.id === p.picked ? "true" : undefined}
              onClick={() => p.onPick(v.id)}
            >
              <span class="history-when">{fullDateTime(v.createdAt)}</span>
              <span class="history-facts">
                <span class={`history-kind kind-${v.kind}`}>{versionKindLabel(v.kind)}</span>
                <span>{v.chars} 字</span>
                <span>{agoLabel(v.createdAt, now)}</span>
              </span>
            </button>
          </li>
        ))}
      </ul>
    </nav>
  );
}

function VersionDetail({ version, note }: { version: NoteVersion; note: Note }): JSX.Element {
  const rows = useMemo(
    () => (version.content === note.content ? [] : lineDiffRows(note.content, version.content)),
    [version.content, note.content],
  );
  return (
    <div class="history-body">
      {version.title !== note.title && (
        <p class="history-title-change">
          标题：<s>{note.title || UNTITLED}</s> → <strong>{version.title || UNTITLED}</strong>
        </p>
      )}
      <p class="history-legend">
        <span class="legend-add">绿色</span>：恢复后会回来的内容　<span class="legend-del">红色</span>
        ：恢复后会消失的内容
      </p>
      {version.content === note.content ? (
        <p class="history-same">和现在的内容完全一样。</p>
      ) : rows === null ? (
        <pre class="history-raw">{version.content}</pre>
      ) : (
        <table class="history-diff" aria-label="和现在的差异">
          <tbody>
            {rows.map((r, i) => (
              <tr key={i} class={`row-${r.kind}`}>
                <td class="diff-mark" aria-hidden={r.kind === "same" || r.kind === "skip" ? "true" : undefined}>
                  {r.kind === "add" ? "+" : r.kind === "del" ? "−" : ""}
                </td>
                <td class="diff-text">{r.kind === "skip" ? `⋯ ${r.text}` : r.text || " "}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}
