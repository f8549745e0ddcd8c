import { beforeEach, describe, expect, it, vi } from "vitest";
import type { UserConfig } from "../api/messages";
import { settingsActions, setSettingsSaver, useSettingsStore } from "./settings_store";
import { clampSidebarWidth, extraBool, extraNumber, toggledTheme } from "./user_config";

const fromFile: UserConfig = {
  theme: "light",
  showLineNumbers: true,
  enableVimMode: false,
  defaultExportDirectory: "/home/u",
  useNativeMenus: false,
  extra: { destroyPaneAfterLastTab: false, custom: 7 },
};

describe("user settings", () => {
  const saved: UserConfig[] = [];
  beforeEach(() => {
    saved.length = 0;
    setSettingsSaver((c) => saved.push(c));
    settingsActions.load(fromFile);
  });

  it("fills missing extra members with the client's defaults and keeps present ones", () => {
    const held = useSettingsStore.getState().userConfig;
    expect(extraNumber(held, "leftSidebarWidth")).toBe(220);
    expect(extraBool(held, "destroyPaneAfterLastTab")).toBe(false);
    expect(extraBool(held, "showTabAccentsOnMultipleConnections")).toBe(true);
    expect(held?.extra?.custom).toBe(7);
    expect(saved).toHaveLength(0);
  });

  it("saves the whole configuration on every change; two theme toggles return to the first", () => {
    for (let i = 0; i < 2; i++) {
      const theme = useSettingsStore.getState().userConfig!.theme;
      settingsActions.change({ theme: toggledTheme(theme) });
    }
    expect(saved.map((c) => c.theme)).toEqual(["dark", "light"]);
    expect(saved[1]).toMatchObject({ defaultExportDirectory: "/home/u", showLineNumbers: true });
  });

  it("keeps the other extra members when one changes", () => {
    settingsActions.changeExtra({ leftSidebarVisible: false });
    expect(saved[0]?.extra).toMatchObject({
      custom: 7,
      leftSidebarVisible: false,
      destroyPaneAfterLastTab: false,
    });
  });

  it.each([
    ["dark", "light"],
    ["light", "dark"],
    ["system", "dark"],
  ])("toggling %s gives %s", (from, to) => {
    expect(toggledTheme(from)).toBe(to);
  });

  it.each([
    [150, 200],
    [200, 200],
    [333.4, 333],
  ])("a sidebar dragged to %d is %d wide", (w, expected) => {
    expect(clampSidebarWidth(w)).toBe(expected);
  });

  it("starts from the saver installed at start", () => {
    const spy = vi.fn();
    setSettingsSaver(spy);
    settingsActions.change({ useNativeMenus: true });
    expect(spy).toHaveBeenCalledWith(expect.objectContaining({ useNativeMenus: true }));
  });
});

describe("settings changed before the configuration is read", () => {
  const saved: UserConfig[] = [];
  beforeEach(() => {
    saved.length = 0;
    setSettingsSaver((c) => saved.push(c));
    useSettingsStore.setState({ userConfig: null, loaded: false, loadError: "" });
  });

  it("shows them at once and saves them over the file's configuration once it is read", () => {
    settingsActions.change({ theme: "dark" });
    settingsActions.changeExtra({ leftSidebarVisible: false });
    expect(useSettingsStore.getState().userConfig?.theme).toBe("dark");
    expect(saved).toHaveLength(0);
    settingsActions.load(fromFile);
    expect(saved).toHaveLength(1);
    expect(saved[0]).toMatchObject({ theme: "dark", defaultExportDirectory: "/home/u" });
    expect(saved[0]?.extra).toMatchObject({ custom: 7, leftSidebarVisible: false });
  });

  it("never saves while the configuration cannot be read", () => {
    settingsActions.loadFailed("config.json: syntax error");
    settingsActions.change({ theme: "dark" });
    settingsActions.changeExtra({ leftSidebarWidth: 300 });
    expect(saved).toHaveLength(0);
    expect(useSettingsStore.getState().loadError).toBe("config.json: syntax error");
  });
});
