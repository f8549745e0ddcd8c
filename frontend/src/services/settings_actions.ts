import { settingsActions, useSettingsStore } from "../store/settings_store";
import { shippedUserConfig } from "../store/shipped_config";
import { useUiStore } from "../store/ui_store";
import { extraNumber } from "../store/user_config";
import { getApi, hasApi } from "./api_instance";
import { pickFolder } from "./pickers";

// Actions of the Settings view that reach beyond one setting.

export const resetQuestion =
  "Reset every setting to its default? Your connections, history and key bindings are kept.";
export const exportFolderQuestion = "Default export directory";

/** Asks, then saves the shipped defaults and applies them to the page at once. */
export function resetSettings(): void {
  if (!window.confirm(resetQuestion)) return;
  const nativeBefore = useSettingsStore.getState().userConfig?.useNativeMenus === true;
  settingsActions.replace(shippedUserConfig);
  const config = useSettingsStore.getState().userConfig;
  useUiStore.setState({
    leftSidebarVisible: config?.extra?.leftSidebarVisible !== false,
    leftSidebarWidth: extraNumber(config, "leftSidebarWidth"),
  });
  if (nativeBefore && !config?.useNativeMenus && hasApi()) getApi().sendShellMessage("hideMenu");
}

/** Lets the user choose the folder that new exports start in. */
export async function pickExportDirectory(): Promise<void> {
  const current = useSettingsStore.getState().userConfig?.defaultExportDirectory ?? "";
  const picked = await chooseFolder(current);
  if (picked !== null && picked !== current) {
    settingsActions.change({ defaultExportDirectory: picked });
  }
}

function chooseFolder(initialPath: string): Promise<string | null> {
  return pickFolder({ title: exportFolderQuestion, initialPath });
}
