// The full-window viewer of a note's pictures: paging by buttons and arrow keys, moving a
// picture one place, and deleting one with a moment to undo.

import type { JSX } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import type { NoteImage } from "../../core/index";
import { useAppState } from "../app/hooks";
import { useServices } from "../app/services";
import { Dialog } from "../toolkit/dialog";
import { IconButton } from "../toolkit/controls";
import { showToast } from "../toolkit/toast";
import { imageUrl } from "./addresses";
import { sortedImages } from "./sorted";
import { useAddress } from "./use-address";

export interface LightboxProps {
  readonly noteId: string;
  readonly index: number;
  readonly onClose: () => void;
}

const MISSING = "这张图片还在云端，同步完成后会显示出来。";

export function Lightbox(p: LightboxProps): JSX.Element | null {
  const { repo } = useServices();
  const note = useAppState((s) => s.notes.get(p.noteId));
  const images = sortedImages(note?.images ?? []);
  const [wanted, setWanted] = useState(p.index);
  const at = Math.min(wanted, images.length - 1);
  const image: NoteImage | undefined = images[at];
  const editable = !!note && note.deletedAt === null;

  const closeRef = useRef(p.onClose);
  closeRef.current = p.onClose;
  useEffect(() => {
    if (!image) closeRef.current();
  }, [image]);

  const count = images.length;
  const atRef = useRef(at);
  atRef.current = at;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented) return;
      if (e.key === "ArrowLeft") setWanted(Math.max(0, atRef.current - 1));
      else if (e.key === "ArrowRight") setWanted(Math.min(count - 1, atRef.current + 1));
      else return;
      e.preventDefault();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [count]);

  if (!image) return null;

  const shift = async (step: number) => {
    await repo.shiftImage(p.noteId, image.id, step);
    setWanted(at + step);
  };
  const remove = async () => {
    const { hash, w, h } = image;
    await repo.removeImage(p.noteId, image.id);
    showToast("已删除这张图片", {
      action: { label: "撤销", run: () => void repo.addImages(p.noteId, [{ hash, w, h }]) },
    });
  };

  return (
    <Dialog title="查看图片" bare onClose={p.onClose} className="lightbox">
      <div class="lb-bar">
        <span class="lb-pos">
          {at + 1} / {count}
        </span>
        <span class="lb-tools">
          {editable && count > 1 && (
            <>
              <IconButton label="往前挪一位" icon="chevronLeft" disabled={at === 0} onClick={() => void shift(-1)} />
              <IconButton
                label="往后挪一位"
                icon="chevronRight"
                disabled={at === count - 1}
                onClick={() => void shift(1)}
              />
            </>
          )}
          {editable && <IconButton label="删除这张图片" icon="trash" onClick={() => void remove()} />}
          <IconButton label="关闭" icon="close" onClick={p.onClose} />
        </span>
      </div>
      <div
        class="lb-stage"
        onClick={(e) => {
          if (!(e.target instanceof HTMLImageElement)) p.onClose();
        }}
      >
        <Picture hash={image.hash} />
        {count > 1 && (
          <>
            <button
              type="button"
              class="lb-side lb-prev"
              aria-label="上一张"
              title="上一张"
              disabled={at === 0}
              onClick={(e) => (e.stopPropagation(), setWanted(at - 1))}
            >
              ‹
            </button>
            <button
              type="button"
              class="lb-side lb-next"
              aria-label="下一张"
              title="下一张"
              disabled={at === count - 1}
              onClick={(e) => (e.stopPropagation(), setWanted(at + 1))}
            >
              ›
            </button>
          </>
        )}
      </div>
    </Dialog>
  );
}

function Picture({ hash }: { hash: string }): JSX.Element {
  const { repo } = useServices();
  const address = useAddress(repo, hash, imageUrl);
  if (address === undefined) return <span class="spinner lb-spinner" role="status" aria-label="正在载入" />;
  if (address === null) return <p class="lb-missing">{MISSING}</p>;
  return <img class="lb-img" src={address} alt="笔记里的图片" draggable={false} />;
}
