// The interface toolkit: layers, dialogs, menus, toasts, controls and icons every view draws with.
export { Icon, Logo } from "./icons";
export type { IconName } from "./icons";
export { ModalStack, ModalLayers } from "./modal-stack";
export { Dialog } from "./dialog";
export type { DialogProps } from "./dialog";
export { openMenu, placeMenu } from "./menu";
export type { MenuItem, MenuAnchor, MenuAlign } from "./menu";
export { showToast, dismissToast, guarded, Toasts } from "./toast";
export type { ToastOptions, ToastTone } from "./toast";
export { confirmDialog, promptDialog } from "./dialogs";
export type { ConfirmOptions, PromptOptions } from "./dialogs";
export { pickFolder } from "./pick-folder";
export type { PickFolderOptions, PickFolderResult } from "./pick-folder";
export {
  Button,
  IconButton,
  Switch,
  Segmented,
  TextField,
  EmptyState,
  ImageChooser,
  Slider,
  SettingsRow,
} from "./controls";
