import { create } from "zustand";
import type { UserConfig } from "../api/messages";
import { withExtraDefaults } from "./user_config";

// Owner of the user settings. Every change replaces the held configuration at once and then hands
// the whole configuration to the saver, which the composition root installs.

export interface SettingsState {
  /** Null until the configuration has been read or a setting has been changed. */
  userConfig: UserConfig | null;
  /** True once the configuration has been read from the back end. */
  loaded: boolean;
  /** Why the configuration could not be read; empty when it could (or has not answered yet). */
  loadError: string;
}

export const useSettingsStore = create<SettingsState>(() => ({
  userConfig: null,
  loaded: false,
  loadError: "",
}));

const noSaver = () => {};
let saver: (config: UserConfig) => void = noSaver;

/** Installs the saver of every change; the returned function removes it again. */
export function setSettingsSaver(fn: (config: UserConfig) => void): () => void {
  saver = fn;
  return () => {
    if (saver === fn) saver = noSaver;
  };
}

const emptyConfig: UserConfig = {
  theme: "light",
  showLineNumbers: false,
  enableVimMode: false,
  defaultExportDirectory: "",
  useNativeMenus: false,
  extra: null,
};

type Change = (config: UserConfig) => UserConfig;

// Changes made before the configuration has been read. Saving then would write the defaults over
// the user's file, so they apply at once on screen and are saved on top of the file's
// configuration once it has been read; while it cannot be read, nothing is saved.
let queued: Change[] = [];

function applyChange(change: Change): void {
  const { userConfig, loaded } = useSettingsStore.getState();
  const next = change(userConfig ?? withExtraDefaults(emptyConfig));
  useSettingsStore.setState({ userConfig: next });
  if (loaded) saver(next);
  else queued.push(change);
}

export const settingsActions = {
  /** Takes the configuration read at start, with the client's defaults for `extra`. */
  load(config: UserConfig): void {
    let held = withExtraDefaults({ ...emptyConfig, ...config });
    const waiting = queued;
    queued = [];
    for (const change of waiting) held = change(held);
    useSettingsStore.setState({ userConfig: held, loaded: true, loadError: "" });
    if (waiting.length > 0) saver(held);
  },
  /** The configuration could not be read: changes stay unsaved so as not to replace the file. */
  loadFailed(error: string): void {
    useSettingsStore.setState({ loadError: error });
  },
  /** Changes top-level members and saves the whole configuration. */
  change(patch: Partial<Omit<UserConfig, "extra">>): void {
    applyChange((current) => ({ ...current, ...patch }));
  },
  /** Replaces the whole configuration (the shipped defaults) and saves it. */
  replace(config: UserConfig): void {
    applyChange(() => withExtraDefaults(structuredClone(config)));
  },
  /** Changes members of `extra`, keeping the others, and saves the whole configuration. */
  changeExtra(patch: Record<string, unknown>): void {
    applyChange((current) => ({ ...current, extra: { ...(current.extra ?? {}), ...patch } }));
  },
};
