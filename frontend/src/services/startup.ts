import type { UserConfig } from "../api/messages";
import { startExtensionHost } from "../extensions/extension_host";
import { settingsActions, useSettingsStore } from "../store/settings_store";
import { useUiStore } from "../store/ui_store";
import { clampSidebarWidth, extraBool, extraNumber } from "../store/user_config";
import { log } from "../utils/log";
import { joinPath } from "../utils/path";
import { getApi } from "./api_instance";
import { startHistory } from "./history";
import { openWelcome } from "./documents";
import { setupNativeMenu } from "./frame_actions";
import { keymapFileName, parseKeymap } from "./keymap";
import { mimeFileName, parseMimeModes } from "./mime_modes";
import { readLayoutEarly, restoreSession } from "./session_restore";
import { loadSessions, reloadConnections } from "./sessions";
import { showAlert } from "./ui_actions";

// The start of the main window, run once after the page has booted: reading the settings,
// connections, sessions, key bindings and file modes. What the client installs is installed
// earlier, by the composition root (install.ts).

const extensionHostDelayMs = 200;
export const settingsUnreadablePrefix = "The settings could not be read: ";
export const settingsUnreadableSuffix =
  ". Changes to the settings are not saved until the settings file can be read; mend or remove config.json and reload.";
let started = false;
let earlyConfig: Promise<UserConfig> | null = null;
// The key bindings' read, settled either way: the welcome view opens once keys can reach their
// commands, so an F-key pressed as soon as it shows is not lost.
let keyBindingsRead: Promise<void> = Promise.resolve();
// The key bindings' and file modes' texts, by file name, asked for as soon as the handshake has
// said where the settings live; each is taken once.
const earlyFiles = new Map<string, Promise<string>>();

/**
 * Starts reading the settings as soon as the back end is reachable, beside the handshake, so that
 * the first view (the welcome view or the restored layout) waits for one round trip instead of
 * two. The main window's start takes the read's outcome, failure included.
 */
export function readUserConfigEarly(): void {
  if (earlyConfig || started) return;
  earlyConfig = getApi().getUserConfig();
  // Handled where it is used; a failure is not left unobserved meanwhile.
  earlyConfig.catch(() => {});
}

/**
 * Starts reading the key bindings and the file modes as soon as the handshake has told where the
 * settings live, while the frame renders for the first time: the welcome view, which waits for
 * the key bindings, then opens without another round trip after the frame is up. The main
 * window's start takes the reads' outcomes, failures included.
 */
export function readConfigFilesEarly(): void {
  if (started || earlyFiles.size > 0) return;
  for (const name of [keymapFileName, mimeFileName]) {
    const read = getApi().openStaticFile(configPath(name));
    // Handled where it is used; a failure is not left unobserved meanwhile.
    read.catch(() => {});
    earlyFiles.set(name, read);
  }
}

export function startMainWindow(): void {
  if (started) return;
  started = true;
  // Boot has usually started reading the saved layout already; restoring it waits for no reply.
  readLayoutEarly();
  keyBindingsRead = loadKeyBindings();
  const config = earlyConfig ?? getApi().getUserConfig();
  earlyConfig = null;
  config.then(applyUserConfig).catch((err: unknown) => {
    const text = err instanceof Error ? err.message : String(err);
    log.error(err);
    settingsActions.loadFailed(text);
    showAlert("Error", settingsUnreadablePrefix + text + settingsUnreadableSuffix);
    void restoreSession(true);
  });

  startHistory();
  reloadConnections();
  loadSessions().catch((err: unknown) => log.error(err));
  void loadMimeModes();
  setTimeout(startExtensionHost, extensionHostDelayMs);
}

function applyUserConfig(config: UserConfig): void {
  settingsActions.load(config);
  const held = useSettingsStore.getState().userConfig;
  if (held?.useNativeMenus) setupNativeMenu();
  useUiStore.setState({
    leftSidebarWidth: clampSidebarWidth(extraNumber(held, "leftSidebarWidth")),
    leftSidebarVisible: extraBool(held, "leftSidebarVisible"),
  });
  // The layout of the last run comes back first; the welcome view opens only without one.
  const restore = extraBool(held, "restoreOpenTabs");
  void restoreSession(restore, extraBool(held, "reconnectRestoredTabs")).then(async (restored) => {
    if (restored || !extraBool(held, "showWelcomeScreen")) return;
    await keyBindingsRead;
    openWelcome();
  });
}

function configPath(name: string): string {
  return joinPath(useUiStore.getState().workspaceInfo?.configDirectory ?? "", name);
}

/** The text of a settings file: its early read when there is one, else a read made now. */
function readConfigFile(name: string): Promise<string> {
  const early = earlyFiles.get(name);
  earlyFiles.delete(name);
  return early ?? getApi().openStaticFile(configPath(name));
}

async function loadMimeModes(): Promise<void> {
  try {
    const text = await readConfigFile(mimeFileName);
    useUiStore.setState({ mimeModes: parseMimeModes(text) });
  } catch (err) {
    log.error("reading " + mimeFileName, err);
  }
}

async function loadKeyBindings(): Promise<void> {
  try {
    const text = await readConfigFile(keymapFileName);
    useUiStore.setState({ keyBindings: parseKeymap(text) });
    // The native menu shows the hotkeys, so it is built again once they are known.
    if (useSettingsStore.getState().userConfig?.useNativeMenus) setupNativeMenu();
  } catch (err) {
    log.error("reading " + keymapFileName, err);
  }
}
