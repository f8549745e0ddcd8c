import { newUuid } from "../api/uuid";
import type { NotificationType } from "../store/notifications";
import { dismissNotification as dismissed } from "../store/notifications";
import { settingsActions, useSettingsStore } from "../store/settings_store";
import type { OpenContextMenu } from "../store/ui_store";
import { DialogId, useUiStore } from "../store/ui_store";
import { clampSidebarWidth, defaultSidebarWidth } from "../store/user_config";
import { getApi, hasApi } from "./api_instance";

// Actions on the frame's interface state: dialogs, palette, context menus, sidebar and
// notifications.

function nativeMenusOn(): boolean {
  return useSettingsStore.getState().userConfig?.useNativeMenus === true;
}

export function showDialog(id: number, options: Record<string, string> = {}): void {
  useUiStore.setState({ activeDialog: id, dialogOptions: options, contextMenu: null });
  if (nativeMenusOn() && hasApi()) getApi().sendShellMessage("disableMenu");
}

export function closeDialog(): void {
  if (useUiStore.getState().activeDialog === DialogId.None) return;
  useUiStore.setState({ activeDialog: DialogId.None, dialogOptions: {} });
  if (nativeMenusOn() && hasApi()) getApi().sendShellMessage("enableMenu");
}

/** The Alert dialog with a caption and a message. */
export function showAlert(caption: string, message: string): void {
  showDialog(DialogId.Alert, { CAPTION: caption, MESSAGE: message });
}

/** A plain message box with a text the user can select and copy. */
export function showTextBox(caption: string, text: string): void {
  showDialog(DialogId.Text, { CAPTION: caption, MESSAGE: text });
}

export function showAbout(): void {
  showDialog(DialogId.About);
}

export function togglePalette(): void {
  const visible = !useUiStore.getState().commandPaletteVisible;
  if (visible) closeDialog();
  useUiStore.setState({ commandPaletteVisible: visible });
}

export function closePalette(): void {
  useUiStore.setState({ commandPaletteVisible: false });
}

export function openContextMenu(menu: OpenContextMenu): void {
  useUiStore.setState({ contextMenu: menu });
}

export function closeContextMenu(): void {
  if (useUiStore.getState().contextMenu) useUiStore.setState({ contextMenu: null });
}

export function setSidebarVisible(visible: boolean): void {
  useUiStore.setState({ leftSidebarVisible: visible });
  settingsActions.changeExtra({ leftSidebarVisible: visible });
}

export function toggleSidebar(): void {
  setSidebarVisible(!useUiStore.getState().leftSidebarVisible);
}

/** Sets the sidebar width; `save` stores it in the settings (at the end of a drag). */
export function setSidebarWidth(width: number, save: boolean): void {
  const w = clampSidebarWidth(width);
  useUiStore.setState({ leftSidebarWidth: w });
  if (save) settingsActions.changeExtra({ leftSidebarWidth: w });
}

export function resetSidebarWidth(): void {
  setSidebarWidth(defaultSidebarWidth, true);
}

export function notify(content: string, notificationType: NotificationType = "info"): void {
  useUiStore.setState((s) => ({
    notifications: [
      ...s.notifications,
      { id: newUuid(), content, notificationType, dismissed: false, creationTime: Date.now() },
    ],
  }));
}

export function dismissNotification(id: string): void {
  useUiStore.setState((s) => ({ notifications: dismissed(s.notifications, id) }));
}
