// Opening a day of the diary: its earliest entry when it has one, else a new entry for it. A
// start text (a template or the daily question) always makes a further entry.

import { deriveIndex, todayKey } from "../../core/index";
import { appStore } from "../app/app-store";
import { navigate } from "../app/nav";
import { startNote } from "../actions/note-actions";

export interface DiaryStart {
  readonly content: string;
  readonly caret: number | null;
}

export function openDiaryDay(day: string, start?: DiaryStart): void {
  // Judged on the whole notebook: the first screen may hold only part of the diary.
  void appStore.whenNotebookLoaded().then(() => {
    if (start === undefined) {
      const { notes, folders } = appStore.get();
      const first = deriveIndex(notes, folders).diary.get(day)?.[0];
      if (first) {
        navigate({ scope: { kind: "diary", date: day }, note: first.id });
        return;
      }
      startNote({ diaryDate: day });
      return;
    }
    startNote({ diaryDate: day, content: start.content, caret: start.caret });
  });
}

export const openTodayDiary = (): void => openDiaryDay(todayKey());

export const startDiaryWith = (content: string, caret: number | null): void =>
  openDiaryDay(todayKey(), { content, caret });
