// Pictures attached to notes: preparing and storing them, their addresses, the strip under the
// text and the viewer.
export { prepareImage } from "./prepare";
export { attachImages } from "./attach";
export { imageUrl, thumbnailUrl } from "./addresses";
export { renderImageStrip } from "./render-strip";
