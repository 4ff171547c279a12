// The notebook core: records and the store, text rules, sync. No DOM; runs in the browser and in Node.
export * from "./store/index";
export * from "./text/index";
export * from "./sync/index";
export * from "./archive/index";
export * from "./images/index";
