// Sizes as people read them: 1,536 bytes is "1.5 KB".

const UNITS = ["B", "KB", "MB", "GB", "TB"] as const;
const STEP = 1024;
/** From this value on a size is shown without a decimal. */
const WHOLE_FROM = 100;

export function formatBytes(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return "0 B";
  let value = bytes;
  let unit = 0;
  while (value >= STEP && unit < UNITS.length - 1) {
    value /= STEP;
    unit++;
  }
  const shown = unit === 0 || value >= WHOLE_FROM ? String(Math.round(value)) : value.toFixed(1);
  return `${shown} ${UNITS[unit]}`;
}
