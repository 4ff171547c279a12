// The one place the frame takes the pane of the open note from: the editor's pane.
export { EditorPane } from "../editor/editor-pane";
export type { EditorPaneProps } from "../editor/editor-pane";
