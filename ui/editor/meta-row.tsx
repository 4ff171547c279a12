// The row under the title: the date, the folder chip and, for diary entries, the mood.

import type { JSX } from "preact";
import type { Note } from "../../core";
import { guarded } from "../toolkit/toast";
import { ToolIcon } from "./icons";
import { setNoteMood } from "./pane-actions";
import { registry } from "../app/registry";
import * as slots from "../app/slots";
import { metaDate, MOOD_NAMES } from "./pane-text";
import { appStore, useServices } from "../app";

export interface MetaRowProps {
  note: Note | null;
  noteId: string;
  /** Creation time, or when the draft was opened. */
  createdAt: number;
  readOnly: boolean;
  folderPath: string | null;
  onFolder: () => void;
  ensureStored: () => Promise<boolean>;
}

const MOOD_FACE_PX = 22;

export function MetaRow(p: MetaRowProps): JSX.Element {
  const { repo } = useServices();
  const diaryDate = p.note ? p.note.diaryDate : (appStore.get().draft?.diaryDate ?? null);
  const mood = p.note?.mood ?? 0;
  const Face = registry.get(slots.MoodFace);
  const face = Face
    ? (m: number, size: number, muted: boolean) => (
        <span class={muted ? "mood-face is-muted" : "mood-face"}>
          <Face mood={m} size={size} muted={muted} />
        </span>
      )
    : null;
  return (
    <div class="ed-meta">
      <span class="meta-date">{metaDate(diaryDate, p.note?.createdAt ?? p.createdAt)}</span>
      {p.folderPath !== null && (
        <button type="button" class="meta-chip" title="移动到其他文件夹" disabled={p.readOnly} onClick={p.onFolder}>
          <ToolIcon name="folder" />
          <span>{p.folderPath}</span>
        </button>
      )}
      {diaryDate !== null && !p.readOnly && (
        <div class="meta-mood" role="radiogroup" aria-label="今天的心情">
          {MOOD_NAMES.map((name, i) => {
            const m = i + 1;
            const chosen = m === mood;
            return (
              <button
                key={m}
                type="button"
                role="radio"
                aria-checked={chosen}
                title={name}
                aria-label={name}
                class={chosen ? "mood-btn is-chosen" : mood > 0 ? "mood-btn is-muted" : "mood-btn"}
                onClick={() =>
                  void guarded(async () => {
                    if (await p.ensureStored()) await setNoteMood(repo, p.noteId, chosen ? 0 : m);
                  })
                }
              >
                {face ? face(m, MOOD_FACE_PX, mood > 0 && !chosen) : <span class="mood-num">{m}</span>}
              </button>
            );
          })}
        </div>
      )}
      {diaryDate !== null && p.readOnly && mood > 0 && (
        <span class="meta-mood" title={MOOD_NAMES[mood - 1]}>
          {face ? face(mood, MOOD_FACE_PX, false) : <span class="mood-num">{mood}</span>}
        </span>
      )}
    </div>
  );
}
