import type { UserConfig } from "../api/messages";

// The user configuration the program ships with (the back end writes the same file on first
// run); "Reset settings to defaults" returns to it.

export const defaultMaxResultRows = 1000000;

export const shippedUserConfig: UserConfig = {
  theme: "light",
  showLineNumbers: true,
  enableVimMode: false,
  defaultExportDirectory: "",
  useNativeMenus: false,
  maxResultRows: defaultMaxResultRows,
  extra: {
    alternatingRowColors: false,
    destroyPaneAfterLastTab: true,
    leftSidebarVisible: true,
    leftSidebarWidth: 228,
    reconnectRestoredTabs: true,
    restoreOpenTabs: true,
    showHistoryOnQueryView: false,
    showResourceTreeLines: true,
    showTabAccentsOnMultipleConnections: false,
    showWelcomeScreen: true,
  },
};

/** The row limit typed by the user: a whole number from 0; null when the text is not one. */
export function parseMaxResultRows(text: string): number | null {
  const t = text.trim();
  if (!/^\d{1,15}$/.test(t)) return null;
  return Number(t);
}
