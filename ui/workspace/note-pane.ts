// The one place the frame takes the pane of the open note from. The editor swaps in its pane here.
export { PlaceholderPane as EditorPane } from "./placeholder-pane";
export type { EditorPaneProps } from "./placeholder-pane";
