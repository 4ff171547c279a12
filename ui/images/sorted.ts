import type { NoteImage } from "../../core/index";

/** A note's pictures in display order. */
export function sortedImages(images: readonly NoteImage[]): NoteImage[] {
  return [...images].sort((a, b) => a.sort - b.sort);
}
