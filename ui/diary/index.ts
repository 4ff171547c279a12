// The diary's contributions: its list-pane view, the mood face and the ways into a day.
import type { Contribution } from "../app/registry";
import * as slots from "../app/slots";
import { DiaryView } from "./diary-view";
import { MoodFace } from "./mood-face";
import { openTodayDiary, startDiaryWith } from "./open-day";

export const diaryFeature: readonly Contribution[] = [
  slots.DiaryView.of(DiaryView),
  slots.MoodFace.of(MoodFace),
  slots.openTodayDiary.of(openTodayDiary),
  slots.startDiaryWith.of(startDiaryWith),
];
