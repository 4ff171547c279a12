// The application's state and services: what every feature reads and calls, below all of them.
export { AppStore, appStore, WRITING_REFRESH_MS } from "./app-store";
export type { AppState, Draft } from "./app-store";
export { EditorRegistry, editorRegistry, flushAllWithin } from "./editor-registry";
export type { RegisteredEditor, EditorState } from "./editor-registry";
export * from "./settings";
export * from "./route";
export { routes, currentRoute, navigate, goToNote, closeNote, showScope, backToList } from "./nav";
export { useAppState, useIndex, useRoute } from "./hooks";
export * from "./layout";
export { Registry, Slot, registry } from "./registry";
export { ServicesContext, useServices } from "./services";
export type { Services } from "./services";
export type { Contribution, SlotKind } from "./registry";
export type { PaneFacts, BuiltInTemplate } from "./slots";
export { createHost, modLabel } from "./host";
export type { Host, HostBridge } from "./host";
export { sortNotes, groupList } from "./lists";
export type { NoteGroup } from "./lists";
