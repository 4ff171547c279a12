// The folder picker: a list box of "no folder" and the folder tree, with a way to make a new
// folder on the spot.

import type { JSX } from "preact";
import { useState } from "preact/hooks";
import type { FolderNode } from "../../core/index";
import { useIndex } from "../app/hooks";
import { useServices } from "../app/services";
import { Icon } from "./icons";
import { Button } from "./controls";
import { Dialog } from "./dialog";
import { promptDialog } from "./dialogs";
import { ModalStack } from "./modal-stack";

export interface PickFolderOptions {
  readonly title: string;
  /** The present location: a folder id, null for no folder, undefined when unknown or mixed. */
  readonly current?: string | null;
  readonly exclude?: ReadonlySet<string>;
  readonly rootLabel?: string;
  readonly confirm?: string;
}

export interface PickFolderResult {
  readonly id: string | null;
}

/** The chosen folder (null for none), or null when cancelled. */
export async function pickFolder(o: PickFolderOptions): Promise<PickFolderResult | null> {
  const result = await ModalStack.open<PickFolderResult>((close) => <FolderPicker options={o} close={close} />);
  return result ?? null;
}

const ROW_INDENT = 12;
const DEPTH_INDENT = 18;
// A pick of "nothing yet" is distinct from a pick of "no folder" (null).
const NONE = Symbol("none");

function flatten(nodes: readonly FolderNode[], out: FolderNode[] = []): FolderNode[] {
  for (const n of nodes) {
    out.push(n);
    flatten(n.children, out);
  }
  return out;
}

function FolderPicker({
  options: o,
  close,
}: {
  options: PickFolderOptions;
  close: (r?: PickFolderResult) => void;
}): JSX.Element {
  const { repo } = useServices();
  const index = useIndex();
  const rows = flatten(index.tree);
  const [picked, setPicked] = useState<string | null | typeof NONE>(o.current === undefined ? NONE : o.current);
  const exclude = o.exclude ?? new Set<string>();

  const createHere = async () => {
    const name = await promptDialog({ title: "新建文件夹", label: "文件夹名称", placeholder: "例如：工作、读书" });
    if (name === null) return;
    const parent = typeof picked === "string" && !exclude.has(picked) ? picked : null;
    const folder = await repo.createFolder(name, parent);
    if (folder) setPicked(folder.id);
  };

  const row = (id: string | null, label: string, depth: number, hasChildren: boolean) => {
    const disabled = id !== null && exclude.has(id);
    const selected = picked === id;
    const isCurrent = o.current === id;
    return (
      <div
        key={id ?? "\u0000root"}
        role="option"
        class={`picker-row${selected ? " is-picked" : ""}${disabled ? " is-disabled" : ""}`}
        aria-selected={selected}
        aria-disabled={disabled || undefined}
        tabIndex={disabled ? -1 : 0}
        style={{ paddingLeft: `${ROW_INDENT + DEPTH_INDENT * depth}px` }}
        onClick={() => !disabled && setPicked(id)}
        onKeyDown={(e) => {
          if ((e.key === "Enter" || e.key === " ") && !disabled) {
            e.preventDefault();
            setPicked(id);
          }
        }}
      >
        <span class="picker-caret">{hasChildren ? <Icon name="chevronDown" size={12} /> : null}</span>
        <Icon name={id === null ? "notes" : "folder"} size={16} />
        <span class="picker-name">{label}</span>
        {isCurrent && <span class="chip">当前</span>}
      </div>
    );
  };

  return (
    <Dialog
      title={o.title}
      size="sm"
      className="picker-dialog"
      onClose={() => close()}
      footer={
        <>
          <Button variant="ghost" icon="plus" class="foot-start" onClick={() => void createHere()}>
            新建文件夹
          </Button>
          <Button variant="ghost" onClick={() => close()}>
            取消
          </Button>
          <Button variant="primary" disabled={picked === NONE} onClick={() => picked !== NONE && close({ id: picked })}>
            {o.confirm ?? "移到这里"}
          </Button>
        </>
      }
    >
      <div class="picker-list" role="listbox" aria-label={o.title}>
        {row(null, o.rootLabel ?? "不放进文件夹", 0, false)}
        {rows.map((n) => row(n.folder.id, n.folder.name, n.depth, n.children.length > 0))}
        {rows.length === 0 && <p class="picker-empty">还没有文件夹。点左下角的“新建文件夹”建一个。</p>}
      </div>
    </Dialog>
  );
}
