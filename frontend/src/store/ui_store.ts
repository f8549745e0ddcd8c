import { create } from "zustand";
import type { ConnectionStatus } from "../api/connector";
import type { WorkspaceInfo } from "../api/messages";
import type { TKeyBinding } from "../entities/key_binding";
import type { ContextMenuEntry } from "../entities/menu";
import type { Notification } from "./notifications";
import { defaultSidebarWidth } from "./user_config";

// Owner of the interface state around the documents: dialogs, context menu, palette, sidebar,
// notifications, the connection status and what the handshake told us.

export const DialogId = {
  None: 0,
  About: 1,
  FilePicker: 5,
  FolderPicker: 6,
  Alert: 7,
  UpdateInfo: 8,
  /** A plain message box whose text can be selected and copied (SQL previews). */
  Text: 9,
} as const;

/** The open context menu: its entries name the commands they run, with the items they act on. */
export interface OpenContextMenu {
  ownerId: string;
  itemId: string;
  x: number;
  y: number;
  entries: ContextMenuEntry[];
}

export interface SidebarPanel {
  id: string;
  height: string;
}

export interface UiState {
  /** True once the page has booted (handshake answered or failed) and the frame may render. */
  booted: boolean;
  activeDialog: number;
  dialogOptions: Record<string, string>;
  filePickerResult: string;
  contextMenu: OpenContextMenu | null;
  commandPaletteVisible: boolean;
  leftSidebarVisible: boolean;
  leftSidebarWidth: number;
  rightSidebarWidth: number;
  leftPanels: SidebarPanel[];
  rightPanels: SidebarPanel[];
  wsConnectionStatus: ConnectionStatus;
  /** Why the connector could not start; shown by the connection notice while it is true. */
  connectorError: string;
  keyBindings: TKeyBinding[];
  notifications: Notification[];
  workspaceInfo: WorkspaceInfo | null;
  /** Editor modes by file extension, from "mime.json5". */
  mimeModes: { extensions: string[]; mode: string }[];
}

export const useUiStore = create<UiState>(() => ({
  booted: false,
  activeDialog: DialogId.None,
  dialogOptions: {},
  filePickerResult: "",
  contextMenu: null,
  commandPaletteVisible: false,
  leftSidebarVisible: true,
  leftSidebarWidth: 200,
  rightSidebarWidth: 200,
  leftPanels: [{ id: "resources", height: "0.6" }],
  rightPanels: [
    { id: "file-system", height: "0.4" },
    { id: "history", height: "0.2" },
    { id: "favorites", height: "0.2" },
    { id: "minimap", height: "0.2" },
  ],
  wsConnectionStatus: "disconnected",
  connectorError: "",
  keyBindings: [],
  notifications: [],
  workspaceInfo: null,
  mimeModes: [],
}));

export { defaultSidebarWidth };
