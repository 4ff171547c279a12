// The row of a note's pictures under its text, with the button that picks more.

import type { JSX } from "preact";
import { useRef } from "preact/hooks";
import type { NoteImage } from "../../core/index";
import { useAppState } from "../app/hooks";
import { useServices } from "../app/services";
import { ImageChooser } from "../toolkit/controls";
import { Icon } from "../toolkit/icons";
import { guarded } from "../toolkit/toast";
import { thumbnailUrl } from "./addresses";
import { openLightbox } from "./open-lightbox";
import { sortedImages } from "./sorted";
import { useAddress } from "./use-address";
import "./images.css";

export interface ImageStripProps {
  readonly noteId: string;
  readonly readOnly: boolean;
  readonly onFiles: (files: File[]) => void;
}

const NO_IMAGES: readonly NoteImage[] = [];

export function ImageStrip(p: ImageStripProps): JSX.Element | null {
  const images = useAppState((s) => s.notes.get(p.noteId)?.images ?? NO_IMAGES);
  const chooser = useRef<HTMLInputElement>(null);
  const sorted = sortedImages(images);
  if (sorted.length === 0 && p.readOnly) return null;
  return (
    <div class="strip" role="group" aria-label="图片">
      {sorted.map((im, i) => (
        <button
          key={im.id}
          type="button"
          class="strip-item"
          aria-label={`查看第 ${i + 1} 张图片`}
          onClick={() => void guarded(() => openLightbox(p.noteId, i))}
        >
          <StripThumb hash={im.hash} />
        </button>
      ))}
      {!p.readOnly && (
        <>
          <button type="button" class="strip-add" onClick={() => chooser.current?.click()}>
            <Icon name="plus" size={16} />
            <span>{sorted.length === 0 ? "添加图片" : "添加"}</span>
          </button>
          <ImageChooser inputRef={chooser} onFiles={p.onFiles} />
        </>
      )}
    </div>
  );
}

function StripThumb({ hash }: { hash: string }): JSX.Element | null {
  const { repo } = useServices();
  const address = useAddress(repo, hash, thumbnailUrl);
  if (address === undefined) return null;
  if (address === null)
    return (
      <span class="strip-missing">
        <Icon name="image" size={20} />
      </span>
    );
  return <img src={address} alt="笔记里的图片" loading="lazy" decoding="async" draggable={false} />;
}
