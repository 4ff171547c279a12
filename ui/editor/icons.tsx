// Line icons of the toolbar and the pane header, drawn on a 20-unit grid in the current colour.

const PATHS = {
  heading: "M5 4v12M15 4v12M5 10h10",
  bold: "M6 4h5a3 3 0 0 1 0 6H6zM6 10h6a3 3 0 0 1 0 6H6z",
  italic: "M12 4H8M12 16H8M11.5 4l-3 12",
  strike:
    "M4 10h12M13.5 6.5C13 5 11.7 4 10 4 8 4 6.5 5 6.5 6.8c0 1.2.8 2 2 2.6M6.5 13.5C7 15 8.4 16 10.2 16c2 0 3.5-1.1 3.5-2.8",
  code: "M7 6l-4 4 4 4M13 6l4 4-4 4",
  quote: "M5 5v10M9 7h7M9 10h7M9 13h5",
  bullet: "M8 6h9M8 10h9M8 14h9M4 6h.01M4 10h.01M4 14h.01",
  number: "M8 6h9M8 10h9M8 14h9M3.5 5l1-.5V8M3.5 12.5c.3-.6 1.7-.7 1.7.3 0 .8-1.7 1.4-1.7 2.2h1.8",
  task: "M4 4h12v12H4zM7 10l2 2 4-4",
  link: "M8.5 11.5a3 3 0 0 0 4.2 0l2.5-2.5a3 3 0 0 0-4.2-4.2l-1 1M11.5 8.5a3 3 0 0 0-4.2 0L4.8 11a3 3 0 0 0 4.2 4.2l1-1",
  tag: "M4 4h6l6 6-6 6-6-6zM7.5 7.5h.01",
  image: "M3 5h14v10H3zM3 13l4-4 3 3 2-2 5 5M13 8h.01",
  more: "M5 10h.01M10 10h.01M15 10h.01",
  pin: "M8 3h4l-.5 5 3 3H5.5l3-3zM10 11v6",
  eye: "M2 10s3-6 8-6 8 6 8 6-3 6-8 6-8-6-8-6zM10 12.5a2.5 2.5 0 1 0 0-5 2.5 2.5 0 0 0 0 5z",
  pen: "M13 3l4 4-9 9H4v-4zM11 5l4 4",
  zen: "M4 8V4h4M16 8V4h-4M4 12v4h4M16 12v4h-4",
  back: "M12 4l-6 6 6 6",
  folder: "M3 6a1 1 0 0 1 1-1h4l2 2h6a1 1 0 0 1 1 1v7a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1z",
} as const;

export type ToolIconName = keyof typeof PATHS;

/** One icon; decorative, the button around it carries the name. */
export function ToolIcon({ name }: { name: ToolIconName }) {
  return (
    <svg
      class="ed-icon"
      viewBox="0 0 20 20"
      width="18"
      height="18"
      fill="none"
      stroke="currentColor"
      stroke-width="1.6"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
    >
      <path d={PATHS[name]} />
    </svg>
  );
}
