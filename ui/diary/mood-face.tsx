// The mood face: a round face whose colour, eyes and mouth follow the mood from 1 (awful) to 5
// (great). Decorative: the buttons and cards around it carry the words.

import type { JSX } from "preact";

const DEFAULT_SIZE = 24;
const MOOD_MIN = 1;
const MOOD_MAX = 5;
const FILLS = ["#9DB1D6", "#A8C3CB", "#D8CDAF", "#F0CB7A", "#F5AE62"];
const INK = "#3A3226";
const MUTED_FILL = "var(--sunken)";
const MUTED_INK = "var(--ink-faint)";
const MOUTHS = [
  "M8 17.2 Q12 12.6 16 17.2",
  "M8.6 16.4 Q12 14.2 15.4 16.4",
  "M9 15.6 H15",
  "M8.6 14.6 Q12 17.6 15.4 14.6",
  "M7.6 14 Q12 20.4 16.4 14 Z",
];
const HAPPY_EYES = ["M6.9 10.4 Q8.5 8 10.1 10.4", "M13.9 10.4 Q15.5 8 17.1 10.4"];

export function MoodFace(p: { mood: number; size?: number; muted?: boolean }): JSX.Element {
  const level = Math.min(MOOD_MAX, Math.max(MOOD_MIN, Math.round(p.mood)));
  const fill = p.muted ? MUTED_FILL : FILLS[level - 1];
  const ink = p.muted ? MUTED_INK : INK;
  const size = p.size ?? DEFAULT_SIZE;
  const stroke = { stroke: ink, "stroke-width": 1.5, "stroke-linecap": "round" as const };
  return (
    <svg class="mood-svg" width={size} height={size} viewBox="0 0 24 24" aria-hidden="true" focusable="false">
      <circle cx="12" cy="12" r="11" fill={fill} />
      {level === MOOD_MAX ? (
        HAPPY_EYES.map((d) => <path key={d} d={d} fill="none" {...stroke} />)
      ) : (
        <>
          <circle cx="8.6" cy="10" r="1.3" fill={ink} />
          <circle cx="15.4" cy="10" r="1.3" fill={ink} />
        </>
      )}
      <path d={MOUTHS[level - 1]} fill={level === MOOD_MAX ? ink : "none"} stroke-linejoin="round" {...stroke} />
    </svg>
  );
}
