// Note text conventions: tags, note links, tasks, titles, counts, dates, the derived index,
// and the text diff and merge. Pure functions; no DOM.
export * from "./tags";
export * from "./links";
export * from "./counts";
export * from "./units";
export * from "./diff";
export * from "./merge-tokens";
export * from "./merge";
export * from "./tasks";
export * from "./titles";
export * from "./dates";
export * from "./collation";
export * from "./derived-index";
export * from "./bytes";
