import { menuSeparatorCaption } from "../entities/menu";
import { mainMenu } from "../data/main_menu";
import type { MenuItemContent } from "../entities/menu";
import { settingsActions, useSettingsStore } from "../store/settings_store";
import { useUiStore } from "../store/ui_store";
import { toggledTheme } from "../store/user_config";
import { isMacBrowser } from "../utils/platform";
import { getApi } from "./api_instance";
import { hotkeyLabel } from "./hotkey_label";
import type { TKeyBinding } from "./keymap";

// Frame-wide actions: theme, window commands and the native menu.

export function toggleTheme(): void {
  const theme = useSettingsStore.getState().userConfig?.theme ?? "light";
  settingsActions.change({ theme: toggledTheme(theme) });
}

export function setTheme(theme: "light" | "dark"): void {
  settingsActions.change({ theme });
}

export function sendWindowCommand(type: string): void {
  getApi().sendShellMessage(type);
}

/** The main menu with each entry's hotkey label taken from the key bindings. */
export function menuWithHotkeys(
  bindings: TKeyBinding[],
  isMac: boolean,
  items: MenuItemContent[] = mainMenu,
): MenuItemContent[] {
  return items.map((item) => {
    const hotkey = item.command ? hotkeyLabel(item.command, bindings, isMac) : undefined;
    const children = item.children ? menuWithHotkeys(bindings, isMac, item.children) : undefined;
    return {
      ...item,
      ...(hotkey !== undefined ? { hotkey } : {}),
      ...(children ? { children } : {}),
    };
  });
}

/**
 * The menu with each entry that runs a command enabled only while that command can run. The
 * client's bar shows it; the native menu is built once and keeps every entry enabled.
 */
export function menuWithEnablement(
  items: MenuItemContent[],
  enabled: (command: string) => boolean,
): MenuItemContent[] {
  return items.map((item) => {
    if (item.children) return { ...item, children: menuWithEnablement(item.children, enabled) };
    return item.command ? { ...item, enabled: enabled(item.command) } : item;
  });
}

/**
 * Leaves out the entries of the window's own commands that are not registered (a plain browser
 * cannot quit the window): an entry that can never work is not shown.
 */
export function menuWithoutMissing(
  items: MenuItemContent[],
  registered: (command: string) => boolean,
): MenuItemContent[] {
  const kept = items
    .filter(
      (item) => !(item.command && hostOnlyCommands.has(item.command) && !registered(item.command)),
    )
    .map((item) =>
      item.children ? { ...item, children: menuWithoutMissing(item.children, registered) } : item,
    );
  // A separator that no longer separates anything goes too.
  while (kept.length > 0 && kept[kept.length - 1]!.caption === menuSeparatorCaption) kept.pop();
  return kept;
}

const hostOnlyCommands = new Set(["quit"]);

export function setupNativeMenu(): void {
  const items = menuWithHotkeys(useUiStore.getState().keyBindings, isMacBrowser());
  getApi().sendShellMessage("setupMenu", { items: JSON.stringify(items) });
}

/** Turns the native menu on (the client's bar hides) or off (the bar shows again). */
export function setUseNativeMenus(on: boolean): void {
  settingsActions.change({ useNativeMenus: on });
  if (on) setupNativeMenu();
  else getApi().sendShellMessage("hideMenu");
}
