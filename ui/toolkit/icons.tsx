// The workspace's icons, drawn here as small stroked SVG paths on a 24-unit grid so that no icon
// font or remote sheet is needed. Decorative: the button that holds one carries the name.

import type { JSX } from "preact";

const PATHS = {
  plus: "M12 5v14M5 12h14",
  search: "M11 4a7 7 0 1 0 0 14a7 7 0 1 0 0-14M20 20l-4.2-4.2",
  menu: "M4 7h16M4 12h16M4 17h16",
  sidebar: "M4 5h16v14H4zM9 5v14",
  folder: "M3.5 7.5a2 2 0 0 1 2-2h4l2 2h7a2 2 0 0 1 2 2v7.5a2 2 0 0 1-2 2h-13a2 2 0 0 1-2-2z",
  folderOpen:
    "M3.5 17V7.5a2 2 0 0 1 2-2h4l2 2h6a2 2 0 0 1 2 2V11M3.5 17l2.6-5.4a1.5 1.5 0 0 1 1.4-.9h12.6a1 1 0 0 1 .9 1.4L18.6 17a2 2 0 0 1-1.8 1H5.5a2 2 0 0 1-2-1z",
  tag: "M4 4h7l9 9-7 7-9-9zM8.5 8.5h.01",
  hash: "M5 9h14M5 15h14M10 4 8 20M16 4l-2 16",
  trash: "M4 7h16M9 7V4.5h6V7M6.5 7l1 12.5h9l1-12.5M10 11v5M14 11v5",
  diary: "M7 3v3M17 3v3M4 8h16M5 5h14a1 1 0 0 1 1 1v13a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V6a1 1 0 0 1 1-1z",
  todo: "M4 5h4v4H4zM4 15h4v4H4zM11 7h9M11 17h9M5 6.8l1 1 1.6-2",
  notes: "M6 3.5h9l4 4V20a.5.5 0 0 1-.5.5h-12.5a.5.5 0 0 1-.5-.5V4a.5.5 0 0 1 .5-.5zM14.5 3.5V8H19M8.5 12h7M8.5 16h7",
  more: "M6 12h.01M12 12h.01M18 12h.01",
  close: "M6 6l12 12M18 6 6 18",
  chevronRight: "M9.5 6l6 6-6 6",
  chevronDown: "M6 9.5l6 6 6-6",
  chevronUp: "M6 14.5l6-6 6 6",
  chevronLeft: "M14.5 6l-6 6 6 6",
  sort: "M7 4v16M4 17l3 3 3-3M14 6h6M14 11h5M14 16h4",
  template: "M4 4h16v5H4zM4 13h7v7H4zM15 13h5M15 17h5",
  pin: "M9 4h6l-1 5 3.5 3.5H6.5L10 9zM12 12.5V20",
  check: "M5 12.5l4.5 4.5L19 7.5",
  sun: "M12 8a4 4 0 1 0 0 8a4 4 0 1 0 0-8M12 2.5v2M12 19.5v2M2.5 12h2M19.5 12h2M5.3 5.3l1.4 1.4M17.3 17.3l1.4 1.4M5.3 18.7l1.4-1.4M17.3 6.7l1.4-1.4",
  moon: "M20 14.5A8 8 0 0 1 9.5 4a8 8 0 1 0 10.5 10.5z",
  monitor: "M3.5 5h17v11h-17zM9 20h6M12 16v4",
  settings:
    "M12 9a3 3 0 1 0 0 6a3 3 0 1 0 0-6M19.4 13.5l1.6 1.2-2 3.4-1.9-.7a7 7 0 0 1-1.9 1.1L15 20.5h-4l-.3-2a7 7 0 0 1-1.9-1.1l-1.9.7-2-3.4 1.6-1.2a7 7 0 0 1 0-3L4.9 9.3l2-3.4 1.9.7A7 7 0 0 1 10.7 5.5L11 3.5h4l.3 2a7 7 0 0 1 1.9 1.1l1.9-.7 2 3.4-1.6 1.2a7 7 0 0 1 0 3z",
  restore: "M4 12a8 8 0 1 0 2.3-5.6M4 4v4h4",
  image: "M4 5h16v14H4zM4 16l4.5-4.5 3.5 3.5 2.5-2.5L20 17.5M15.5 8.5h.01",
  grid: "M4 4h7v7H4zM13 4h7v7h-7zM4 13h7v7H4zM13 13h7v7h-7z",
  list: "M8 6h12M8 12h12M8 18h12M4 6h.01M4 12h.01M4 18h.01",
  cloud: "M7 18.5a4.5 4.5 0 0 1-.5-9A6 6 0 0 1 18 9a4.5 4.5 0 0 1-.5 9.5z",
  select: "M4 5h4v4H4zM4 15h4v4H4zM5 16.8l1 1 1.6-2M11 7h9M11 17h9",
  move: "M3.5 7.5a2 2 0 0 1 2-2h4l2 2h7a2 2 0 0 1 2 2v7.5a2 2 0 0 1-2 2h-13a2 2 0 0 1-2-2zM9 13h6M13 10.5l2.5 2.5-2.5 2.5",
  link: "M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1",
  edit: "M4 20h4L19 9l-4-4L4 16zM13.5 6.5l4 4",
  export: "M12 4v11M7.5 8.5 12 4l4.5 4.5M5 14v5.5h14V14",
  cloudCheck: "M7 18.5a4.5 4.5 0 0 1-.5-9A6 6 0 0 1 18 9a4.5 4.5 0 0 1-.5 9.5zM9.5 13.5l2 2 3.5-3.5",
  cloudOff: "M7 18.5a4.5 4.5 0 0 1-.5-9A6 6 0 0 1 18 9a4.5 4.5 0 0 1-.5 9.5zM4 4l16 16",
  cloudAlert: "M7 18.5a4.5 4.5 0 0 1-.5-9A6 6 0 0 1 18 9a4.5 4.5 0 0 1-.5 9.5zM12 10.5v3.5M12 16.5h.01",
  syncArrows: "M19 12a7 7 0 0 1-12.3 4.6M5 12a7 7 0 0 1 12.3-4.6M17.5 3.5v4h-4M6.5 20.5v-4h4",
  phone: "M8 3h8a1 1 0 0 1 1 1v16a1 1 0 0 1-1 1H8a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1zM11 18h2",
  laptop: "M5 6h14v9H5zM3 18.5h18",
  globe: "M12 3.5a8.5 8.5 0 1 0 0 17a8.5 8.5 0 1 0 0-17M3.5 12h17M12 3.5c-3 3.5-3 13.5 0 17M12 3.5c3 3.5 3 13.5 0 17",
  eye: "M2.5 12S6 5.5 12 5.5 21.5 12 21.5 12 18 18.5 12 18.5 2.5 12 2.5 12zM12 9.5a2.5 2.5 0 1 0 0 5a2.5 2.5 0 1 0 0-5",
  info: "M12 3.5a8.5 8.5 0 1 0 0 17a8.5 8.5 0 1 0 0-17M12 11v5M12 8h.01",
  database:
    "M5 6c0-1.4 3.1-2.5 7-2.5s7 1.1 7 2.5v12c0 1.4-3.1 2.5-7 2.5s-7-1.1-7-2.5zM5 6c0 1.4 3.1 2.5 7 2.5s7-1.1 7-2.5M5 12c0 1.4 3.1 2.5 7 2.5s7-1.1 7-2.5",
  palette:
    "M12 3.5a8.5 8.5 0 0 0 0 17c1.2 0 1.8-.8 1.8-1.7 0-1.2-1-1.6-1-2.6 0-1 .8-1.7 1.8-1.7h2.2a3.7 3.7 0 0 0 3.7-3.7c0-4-3.8-7.3-8.5-7.3M7.5 11h.01M10 7.5h.01M14.5 7.5h.01",
  keyboard: "M3 6h18v12H3zM7 10h.01M11 10h.01M15 10h.01M7 14h10",
  enter: "M19 5v7a3 3 0 0 1-3 3H5M9 11l-4 4 4 4",
} as const;

export type IconName = keyof typeof PATHS;

/** Whether a name given as plain text (by a feature's contribution) is one of the set. */
export function isIconName(name: string): name is IconName {
  return Object.hasOwn(PATHS, name);
}

export function Icon({ name, size = 18, class: cls }: { name: IconName; size?: number; class?: string }): JSX.Element {
  return (
    <svg
      class={cls ? `icon ${cls}` : "icon"}
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width="1.7"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      <path d={PATHS[name]} />
    </svg>
  );
}

/** The application's logo, in the current accent colour; decorative. */
export function Logo({ size = 30 }: { size?: number }): JSX.Element {
  return (
    <svg class="logo" width={size} height={size} viewBox="0 0 108 108" aria-hidden="true" focusable="false">
      <rect width="108" height="108" rx="26" fill="var(--accent)" />
      <g transform="translate(54 54) scale(1.35) translate(-54 -54)">
        <rect x="33" y="27" width="42" height="54" rx="6" fill="#F7F3EA" />
        <path d="M39 27h3v54h-3a6 6 0 0 1-6-6V33a6 6 0 0 1 6-6z" fill="#E3DAC8" />
        <path d="M60 27h8v21l-4-4-4 4z" fill="#D98B38" />
        <rect x="48" y="53.25" width="19" height="3.5" rx="1.75" fill="var(--accent)" />
        <rect x="48" y="61.25" width="19" height="3.5" rx="1.75" fill="var(--accent)" />
        <rect x="48" y="69.25" width="11" height="3.5" rx="1.75" fill="var(--accent)" />
      </g>
    </svg>
  );
}
