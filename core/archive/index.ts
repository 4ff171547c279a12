// Zip archives, and the Markdown export and import built on them. No DOM; runs in the browser and in Node.
export * from "./zip-format";
export * from "./zip-writer";
export * from "./zip-reader";
export * from "./zip-names";
export * from "./front-matter";
export * from "./export-names";
export * from "./export-layout";
export * from "./note-file";
export * from "./export";
export * from "./import-entries";
export * from "./import-text";
export * from "./import";
export * from "./messages";
