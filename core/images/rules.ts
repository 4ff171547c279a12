// How a picture file becomes stored bytes: what is kept as it is, how far a large picture is
// scaled, and the errors a user is shown. Pure arithmetic and decisions; the decoding and
// encoding happen in the interface.

/** Types stored as they are when small enough. */
export const KEPT_IMAGE_TYPES: readonly string[] = ["image/jpeg", "image/png", "image/webp", "image/gif"];
/** Longest side, in pixels, of a re-encoded picture. */
export const IMAGE_MAX_SIDE = 2560;
/** Largest file kept without re-encoding (2.5 MiB). */
export const IMAGE_KEEP_BYTES = 2_621_440;
/** Largest stored picture, and largest GIF kept as it is (15 MiB, shown as "15 MB"). */
export const IMAGE_MAX_BYTES = 15_728_640;
export const IMAGE_JPEG_QUALITY = 0.86;
export const THUMB_MAX_SIDE = 240;
export const THUMB_JPEG_QUALITY = 0.8;
/** The media type given to prepared bytes that carry none. */
export const FALLBACK_IMAGE_TYPE = "image/jpeg";

export type ImageErrorCode = "unsupported" | "decode" | "too_large";

export const NOT_AN_IMAGE = "这不是图片文件";
export const CANNOT_OPEN = "这张图片打不开，换一张试试";
export const CANNOT_PROCESS = "这张图片处理不了";
export const TOO_LARGE = "这张图片太大了（最多 15 MB）";

/** Why one picture could not be prepared; the message is shown as it is. */
export class ImageError extends Error {
  constructor(
    readonly code: ImageErrorCode,
    message: string,
  ) {
    super(message);
    this.name = "ImageError";
  }
}

/** The message a failed preparation shows; anything but an `ImageError` counts as unprocessable. */
export function imageFailureMessage(error: unknown): string {
  return error instanceof ImageError && error.message !== "" ? error.message : CANNOT_PROCESS;
}

export interface Size {
  readonly w: number;
  readonly h: number;
}

/** The size after scaling so the longer side is at most `max`; never enlarged, never below 1 px. */
export function fitWithin(size: Size, max: number): Size & { scaled: boolean } {
  const s = Math.min(1, max / Math.max(size.w, size.h));
  return { w: Math.max(1, Math.round(size.w * s)), h: Math.max(1, Math.round(size.h * s)), scaled: s < 1 };
}

/** Facts of the file known before re-encoding. */
export interface ImageFile {
  readonly type: string;
  readonly bytes: number;
}

/** Whether the file is stored as it is, without drawing it again. */
export function keepsAsIs(file: ImageFile, size: Size): boolean {
  if (file.type === "image/gif" && file.bytes <= IMAGE_MAX_BYTES) return true; // animation survives
  return (
    KEPT_IMAGE_TYPES.includes(file.type) && Math.max(size.w, size.h) <= IMAGE_MAX_SIDE && file.bytes <= IMAGE_KEEP_BYTES
  );
}

/** The encoding of a redrawn picture: PNG stays PNG (until it is too big), the rest become JPEG. */
export function firstEncoding(file: ImageFile): "image/png" | "image/jpeg" {
  return file.type === "image/png" ? "image/png" : "image/jpeg";
}

/** Whether a PNG result is too big and must be encoded again as JPEG. */
export function pngNeedsJpeg(encodedBytes: number): boolean {
  return encodedBytes > IMAGE_KEEP_BYTES;
}

/** Whether the original beats a re-encoding that did not shrink it and changed nothing else. */
export function preferOriginal(file: ImageFile, encodedBytes: number, scaled: boolean): boolean {
  return encodedBytes >= file.bytes && KEPT_IMAGE_TYPES.includes(file.type) && !scaled;
}
