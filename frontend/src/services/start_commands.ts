import { newUuid } from "../api/uuid";
import type { CommandCondition } from "../entities/command";
import { startExtensionHost } from "../extensions/extension_host";
import { layoutActions } from "../store/layout_store";
import { useUiStore } from "../store/ui_store";
import { buildFlags, buildInfoText, flagOn } from "../utils/build_info";
import { log } from "../utils/log";
import { hasWindowHost } from "../utils/platform";
import { joinPath } from "../utils/path";
import { getActiveEditor } from "./active_editor";
import { getApi } from "./api_instance";
import { registerCommand, removeCommand, setShownInPalette } from "./commands";
import {
  closeActivePane,
  changelogPath,
  closeActiveDocument,
  helpIndexPath,
  openDebugDocument,
  openFeedback,
  openHelp,
  openNewConnection,
  openNewQuery,
  openNewTextDocument,
  openSettings,
  openTextFile,
  openWelcome,
} from "./documents";
import { sendWindowCommand, setTheme, toggleTheme } from "./frame_actions";
import { keymapFileName } from "./keymap";
import { pickFile } from "./pickers";
import { setupSampleDatabase } from "./connection_actions";
import { notify, showAbout, toggleSidebar } from "./ui_actions";
import { openTerminal } from "./terminal";
import { activeQueryEditor } from "./query_editor";

// The commands the client registers at start, in palette order.

/** Asks for a file with the file picker and opens it as a text document. */
function openFileByPath(): void {
  void pickFile({}).then((path) => {
    if (path) void openTextFile(path);
  });
}

function configFile(name: string): string {
  return joinPath(useUiStore.getState().workspaceInfo?.configDirectory ?? "", name);
}

async function setupSample(): Promise<void> {
  try {
    await setupSampleDatabase();
  } catch (err) {
    log.error(err);
  }
}

type Def = [
  id: string | null,
  name: string,
  action: () => void,
  showInPalette?: boolean,
  enabledWhen?: CommandCondition,
];

const windowCommandNames = new Set([
  "Maximize Window",
  "Minimize Window",
  "Restore Window",
  "Quit",
  "Reload window",
]);

/** Selects everything in the focused text field or editor, else in the page. */
function selectAll(): void {
  const el = document.activeElement;
  if (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) {
    el.select();
    return;
  }
  // In the SQL editor (editable content) and elsewhere the page's own command selects.
  document.execCommand("selectAll");
}

/** Registers the start commands; the returned function removes them again. */
export function registerStartCommands(): () => void {
  const defs: Def[] = [
    [null, "Toggle Theme", toggleTheme],
    [null, "Maximize Window", () => sendWindowCommand("maximize_window")],
    [null, "Minimize Window", () => sendWindowCommand("minimize_window")],
    [null, "Restore Window", () => sendWindowCommand("restore_window")],
    ["quit", "Quit", () => sendWindowCommand("exit")],
    ["open-settings", "Settings", openSettings],
    ["open-data-directory", "Open Data Directory", () => getApi().post("CSOpenDataDirectory")],
    [null, "Reload window", () => sendWindowCommand("reload")],
    ["show-help-index", "Open help", () => void openHelp(helpIndexPath)],
    ["show-welcome", "Show welcome screen", openWelcome],
    ["show-feedback", "Feedback", openFeedback],
    ["edit-key-bindings", "Edit Key Bindings", () => void openTextFile(configFile(keymapFileName))],
    ["show-about-dialog", "Show About Dialog", showAbout],
    ["new-connection", "New Connection...", openNewConnection],
    [null, "Reload extensions", startExtensionHost],
    [
      "split-active-pane-vertically",
      "Split active pane vertically",
      () => layoutActions.splitActivePane("Vertical"),
    ],
    [
      "split-active-pane-horizontally",
      "Split active pane horizontally",
      () => layoutActions.splitActivePane("Horizontal"),
    ],
    [null, "Close active pane", closeActivePane],
    ["select-all", "Select all", selectAll, false],
    ["close-active-tab", "Close active tab", closeActiveDocument, true, "documentOpen"],
    ["merge-all-panes", "Merge all panes", layoutActions.mergeAllPanes],
    ["toggle-sidebar", "Toggle Sidebar", toggleSidebar],
    [null, "New document", () => openNewTextDocument("Untitled.txt")],
    ["new-query-without-session", "New document", () => openNewQuery(), false],
    [null, "Setup Sample Database", () => void setupSample()],
    [null, "Setup Sample Database", () => void setupSample()],
    ["activate-next-tab", "Next Tab", layoutActions.nextTab, false, "documentOpen"],
    ["activate-prev-tab", "Previous Tab", layoutActions.prevTab, false, "documentOpen"],
    [
      "show-build-constants",
      "Show build constants",
      () => openNewTextDocument("build-info.txt", buildInfoText()),
    ],
    ["format-sql", "Format SQL", () => activeQueryEditor()?.format(), true, "documentOpen"],
    [
      "run-statement-at-cursor",
      "Run statement at cursor",
      () => activeQueryEditor()?.runStatement(),
      true,
      "documentOpen",
    ],
    ["undo", "Undo", () => getActiveEditor()?.undo(), false],
    ["redo", "Redo", () => getActiveEditor()?.redo(), false],
    ["open-file", "Open a file", openFileByPath, false],
    ["set-theme-light", "Light mode", () => setTheme("light"), false],
    ["set-theme-dark", "Dark mode", () => setTheme("dark"), false],
    ["show-changelog", "Changelog", () => void openHelp(changelogPath), false],
  ];
  // A plain browser has no window to maximise, reload or quit: those commands are not offered.

  if (flagOn(buildFlags, "terminal")) {
    defs.push(["open-terminal-test", "Open terminal test", openTerminal]);
  }
  defs.push(["disable-debug-commands", "Disable debug commands", disableDebugCommands, false]);
  if (flagOn(buildFlags, "enableDebugCommands")) {
    defs.push(["enable-debug-commands", "Enable debug commands", enableDebugCommands]);
  }
  // A plain browser has no window to maximise, reload or quit: those commands are not offered.
  const offered = hasWindowHost() ? defs : defs.filter(([, name]) => !windowCommandNames.has(name));
  const removers = offered.map(([id, name, action, showInPalette = true, enabledWhen]) =>
    registerCommand({ id: id ?? newUuid(), name, action, showInPalette, enabledWhen }),
  );
  return () => {
    for (const id of debugCommandIds) removeCommand(id);
    for (const remove of removers) remove();
  };
}

const debugCommandIds = ["dbg-open-logs", "dbg-open-dbg-view", "dbg-open-terminal-test"];

function enableDebugCommands(): void {
  registerCommand({
    id: "dbg-open-logs",
    name: "Open logs",
    action: () => openNewTextDocument("log.txt", log.lines().join("\n")),
    showInPalette: true,
  });
  registerCommand({
    id: "dbg-open-dbg-view",
    name: "Open debug view",
    action: () => openDebugDocument(),
    showInPalette: true,
  });
  registerCommand({
    id: "dbg-open-terminal-test",
    name: "Open terminal test",
    action: openTerminal,
    showInPalette: true,
  });
  notify("Debug commands enabled");
  setShownInPalette("enable-debug-commands", false);
  setShownInPalette("disable-debug-commands", true);
}

function disableDebugCommands(): void {
  for (const id of debugCommandIds) removeCommand(id);
  notify("Debug commands disabled");
  setShownInPalette("disable-debug-commands", false);
  setShownInPalette("enable-debug-commands", true);
}
