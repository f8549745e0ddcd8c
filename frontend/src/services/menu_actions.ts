import { MenuId } from "../data/main_menu";
import { layoutActions } from "../store/layout_store";
import { runCommandById } from "./commands";
import {
  changelogPath,
  closeActiveDocument,
  helpIndexPath,
  openFeedback,
  openHelp,
  openNewConnection,
  openNewQuery,
  openSettings,
  openWelcome,
} from "./documents";
import { sendWindowCommand, setTheme } from "./frame_actions";
import { showAbout, toggleSidebar } from "./ui_actions";

// What each main-menu entry does, whether it was clicked in the client's bar or in the native menu.

let openFilePicker: () => void = () => {};

/** Installed by the file views: the client bar's "Open a file ..." shows the file picker. */
export function setOpenFileAction(fn: () => void): void {
  openFilePicker = fn;
}

const actions: Partial<Record<number, () => void>> = {
  [MenuId.NewConnection]: openNewConnection,
  [MenuId.OpenFile]: () => openFilePicker(),
  [MenuId.Exit]: () => sendWindowCommand("exit"),
  [MenuId.Undo]: () => runCommandById("undo"),
  [MenuId.Redo]: () => runCommandById("redo"),
  [MenuId.NewQuery]: () => openNewQuery(),
  [MenuId.ModeLight]: () => setTheme("light"),
  [MenuId.ModeDark]: () => setTheme("dark"),
  [MenuId.Settings]: openSettings,
  [MenuId.NextTab]: layoutActions.nextTab,
  [MenuId.PreviousTab]: layoutActions.prevTab,
  [MenuId.CloseTab]: closeActiveDocument,
  [MenuId.SplitVertically]: () => layoutActions.splitActivePane("Vertical"),
  [MenuId.SplitHorizontally]: () => layoutActions.splitActivePane("Horizontal"),
  [MenuId.MergeAllPanes]: layoutActions.mergeAllPanes,
  [MenuId.ToggleSidebar]: toggleSidebar,
  [MenuId.HelpIndex]: () => void openHelp(helpIndexPath),
  [MenuId.Welcome]: openWelcome,
  [MenuId.Changelog]: () => void openHelp(changelogPath),
  [MenuId.Feedback]: openFeedback,
  [MenuId.About]: showAbout,
};

export function runMenuAction(menuItemId: number): void {
  actions[menuItemId]?.();
}
