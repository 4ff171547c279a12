// The diary view of the list pane: the month calendar, the figures, today's goal and question,
// and the month's entries. The displayed month and the question offset belong to the view, so
// picking another day inside the diary keeps them.

import type { JSX } from "preact";
import { useMemo, useState } from "preact/hooks";
import { monthDayLabel, monthGrid, todayKey, type Note } from "../../core/index";
import { appStore } from "../app/app-store";
import { useAppState, useIndex, useRoute } from "../app/hooks";
import { useClock } from "../app/layout";
import { goToNote } from "../app/nav";
import { registry } from "../app/registry";
import { useServices } from "../app/services";
import * as slots from "../app/slots";
import type { PaneFacts } from "../app/slots";
import { startFromTemplate } from "../actions/note-actions";
import { Button, EmptyState, IconButton } from "../toolkit/controls";
import { openMenu, type MenuAnchor, type MenuItem } from "../toolkit/menu";
import { noteMenu } from "../workspace/menus";
import { DiaryEntryCard } from "../workspace/note-card";
import { PaneHeader } from "../workspace/pane-header";
import { dailyQuestion, dayMood, goalProgress, monthFigures, writingStreak } from "./diary-rules";
import { MoodFace } from "./mood-face";
import { openDiaryDay } from "./open-day";
import "./diary.css";

const WEEK_HEADS = ["一", "二", "三", "四", "五", "六", "日"];
const CELL_FACE_PX = 16;
const LONG_PRESS_X = 0.5;
const LONG_PRESS_Y = 0.6;
const MONTHS = 12;

interface Month {
  readonly year: number;
  readonly month: number;
}

function monthOf(day: string): Month {
  const [y, m] = day.split("-").map(Number);
  return { year: y, month: m - 1 };
}

function stepMonth(m: Month, by: number): Month {
  const i = m.year * MONTHS + m.month + by;
  return { year: Math.floor(i / MONTHS), month: ((i % MONTHS) + MONTHS) % MONTHS };
}

function diaryTemplateMenu(anchor: HTMLElement): void {
  const builtIn = (registry.get(slots.builtInTemplates)?.() ?? [])
    .filter((t) => t.diary)
    .map((t) => ({ name: t.name, body: t.body }));
  const own = appStore
    .get()
    .profile.templates.filter((t) => t.diary)
    .map((t) => ({ name: t.name, body: t.content }));
  const items: MenuItem[] = [{ header: "用模板写今天的日记" }];
  for (const t of [...builtIn, ...own])
    items.push({ label: t.name, icon: "template", onSelect: () => startFromTemplate(t.body, true) });
  void openMenu(anchor, items, "end");
}

function Flame(): JSX.Element {
  return (
    <svg class="diary-flame" width="18" height="18" viewBox="0 0 24 24" aria-hidden="true" focusable="false">
      <path
        d="M12 3c1 3.5 5 5.5 5 10a5 5 0 0 1-10 0c0-2.2 1-3.6 2.2-4.8.3 1.6 1 2.6 2 3C11 8.6 11.2 5.6 12 3z"
        fill="currentColor"
      />
    </svg>
  );
}

export function DiaryView(p: PaneFacts & { date: string | null }): JSX.Element {
  const { repo } = useServices();
  const index = useIndex();
  const route = useRoute();
  const now = useClock();
  const profile = useAppState((s) => s.profile);
  const writing = useAppState((s) => s.writing);
  const today = todayKey();
  const [shown, setShown] = useState<Month>(() => monthOf(p.date ?? today));
  const [offset, setOffset] = useState(0);

  const diary = index.diary;
  const figures = useMemo(() => monthFigures(diary, shown.year, shown.month), [diary, shown]);
  const streak = useMemo(
    () => writingStreak(new Set([...diary.keys()].filter((d) => (diary.get(d)?.length ?? 0) > 0)), today),
    [diary, today],
  );
  const cells = useMemo(() => monthGrid(shown.year, shown.month), [shown]);
  const thisMonth = monthOf(today);
  const onThisMonth = shown.year === thisMonth.year && shown.month === thisMonth.month;
  const todayWritten = (diary.get(today)?.length ?? 0) > 0;
  const hasTemplates =
    (registry.get(slots.builtInTemplates)?.() ?? []).some((t) => t.diary) || profile.templates.some((t) => t.diary);
  const question = dailyQuestion(today, offset);
  const monthTitle = `${shown.year} 年 ${shown.month + 1} 月`;
  const menuAt = (note: Note, at: MenuAnchor) => void noteMenu(repo, note, at);

  const actions = (
    <>
      {hasTemplates && (
        <Button size="sm" icon="template" onClick={(e) => diaryTemplateMenu(e.currentTarget as HTMLElement)}>
          模板
        </Button>
      )}
      <Button size="sm" variant="primary" icon="edit" onClick={() => openDiaryDay(today)}>
        {todayWritten ? "继续今天的" : "写今天的"}
      </Button>
    </>
  );

  return (
    <div class="note-list diary-view">
      <PaneHeader facts={p} title="日记" subtitle={`共 ${figures.total} 篇`} actions={actions} />
      <div class="list-scroll diary-scroll">
        <section class="diary-cal" aria-label="日历">
          <div class="cal-head">
            <h2 class="cal-title">{monthTitle}</h2>
            {!onThisMonth && (
              <Button size="sm" variant="ghost" onClick={() => setShown(thisMonth)}>
                回到本月
              </Button>
            )}
            <IconButton label="上个月" icon="chevronLeft" onClick={() => setShown(stepMonth(shown, -1))} />
            <IconButton label="下个月" icon="chevronRight" onClick={() => setShown(stepMonth(shown, 1))} />
          </div>
          <div class="cal-grid">
            {WEEK_HEADS.map((h) => (
              <span key={h} class="cal-week" aria-hidden="true">
                {h}
              </span>
            ))}
            {cells.map((c) => {
              const entries = diary.get(c.key) ?? [];
              const mood = dayMood(entries);
              const cls = [
                "cal-cell",
                c.inMonth ? "" : "is-out",
                c.key === today ? "is-today" : "",
                c.key === p.date ? "is-picked" : "",
                entries.length > 0 ? "has-entry" : "",
              ];
              return (
                <button
                  key={c.key}
                  type="button"
                  class={cls.filter(Boolean).join(" ")}
                  data-day={c.key}
                  aria-label={
                    entries.length > 0 ? `${monthDayLabel(c.key)}，写过 ${entries.length} 篇` : monthDayLabel(c.key)
                  }
                  aria-current={c.key === today ? "date" : undefined}
                  disabled={c.key > today}
                  onClick={() => openDiaryDay(c.key)}
                >
                  <span class="cal-day">{c.day}</span>
                  {entries.length > 0 &&
                    (mood > 0 ? (
                      <MoodFace mood={mood} size={CELL_FACE_PX} />
                    ) : (
                      <span class="cal-dot" aria-hidden="true" />
                    ))}
                </button>
              );
            })}
          </div>
        </section>
        <section class="diary-stats" aria-label="统计">
          <div class="stat">
            <span class="stat-num">
              <Flame />
              {streak}
            </span>
            <span class="stat-cap">连续写作（天）</span>
          </div>
          <div class="stat">
            <span class="stat-num">{figures.daysWritten}</span>
            <span class="stat-cap">本页月份写了（天）</span>
          </div>
          <div class="stat">
            <span class="stat-num">{figures.total}</span>
            <span class="stat-cap">日记总数（篇）</span>
          </div>
        </section>
        {profile.dailyGoal > 0 && (
          <Goal written={goalProgress(writing, today, profile.dailyGoal)} goal={profile.dailyGoal} />
        )}
        {!todayWritten && (
          <section class="diary-question" aria-label="今日一问">
            <span class="question-label">今日一问</span>
            <p class="question-text">{question}</p>
            <div class="question-actions">
              <Button
                size="sm"
                variant="primary"
                onClick={() => {
                  const content = `> ${question}\n\n`;
                  openDiaryDay(today, { content, caret: content.length });
                }}
              >
                用它开始写
              </Button>
              <Button size="sm" variant="ghost" onClick={() => setOffset(offset + 1)}>
                换一个
              </Button>
            </div>
          </section>
        )}
        <div class="list-group">{onThisMonth ? "这个月" : monthTitle}</div>
        {figures.entries.length === 0 ? (
          <EmptyState icon="diary" title="这个月还没有日记" text="点上面日历里的日期，补写一天；或者写下今天。" />
        ) : (
          <div class="list-plain" role="listbox" aria-label="这个月的日记">
            {figures.entries.map((n) => (
              <DiaryEntryCard
                key={n.id}
                note={n}
                selected={route.note === n.id}
                now={now}
                onActivate={(note) => goToNote(note.id)}
                onMenu={menuAt}
                onLongPress={(note) =>
                  menuAt(note, { x: window.innerWidth * LONG_PRESS_X, y: window.innerHeight * LONG_PRESS_Y })
                }
              />
            ))}
          </div>
        )}
      </div>
    </div>
  );
}

function Goal(p: { written: { written: number; fraction: number }; goal: number }): JSX.Element {
  const { written, fraction } = p.written;
  return (
    <section class="diary-goal" aria-label="今天的写作目标">
      <div class="goal-line">
        <span>今天已写</span>
        <span class="goal-num">
          {written} / {p.goal} 字
        </span>
      </div>
      <div
        class="goal-bar"
        role="progressbar"
        aria-label="今天已写"
        aria-valuemin={0}
        aria-valuemax={p.goal}
        aria-valuenow={Math.min(written, p.goal)}
      >
        <span class="goal-fill" style={`width: ${fraction * 100}%`} />
      </div>
    </section>
  );
}
