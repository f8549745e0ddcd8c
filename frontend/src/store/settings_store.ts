import { create } from "zustand";
import type { UserConfig } from "../api/messages";
import { withExtraDefaults } from "./user_config";

// Owner of the user settings. Every change replaces the held configuration at once and then hands
// the whole configuration to the saver, which the composition root installs.

export interface SettingsState {
  /** Null until the configuration has been read. */
  userConfig: UserConfig | null;
}

export const useSettingsStore = create<SettingsState>(() => ({ userConfig: null }));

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

export const settingsActions = {
  /** Takes the configuration read at start, with the client's defaults for `extra`. */
  load(config: UserConfig): void {
    useSettingsStore.setState({ userConfig: withExtraDefaults({ ...emptyConfig, ...config }) });
  },
  /** Changes top-level members and saves the whole configuration. */
  change(patch: Partial<Omit<UserConfig, "extra">>): void {
    const current = useSettingsStore.getState().userConfig ?? withExtraDefaults(emptyConfig);
    const next = { ...current, ...patch };
    useSettingsStore.setState({ userConfig: next });
    saver(next);
  },
  /** Changes members of `extra`, keeping the others, and saves the whole configuration. */
  changeExtra(patch: Record<string, unknown>): void {
    const current = useSettingsStore.getState().userConfig ?? withExtraDefaults(emptyConfig);
    const next = { ...current, extra: { ...(current.extra ?? {}), ...patch } };
    useSettingsStore.setState({ userConfig: next });
    saver(next);
  },
};
