import type { UserConfig } from "../api/messages";

// The user configuration as the client holds it, and the defaults the client assumes for members
// of `extra` that the file does not have.

export const defaultSidebarWidth = 220;
export const minSidebarWidth = 200;

export const extraDefaults: Record<string, unknown> = {
  showResourceTreeLines: true,
  leftSidebarWidth: defaultSidebarWidth,
  destroyPaneAfterLastTab: true,
  alternatingRowColors: true,
  showTabAccentsOnMultipleConnections: true,
  showWelcomeScreen: true,
  leftSidebarVisible: true,
  restoreOpenTabs: true,
  reconnectRestoredTabs: true,
};

/** Fills missing members of `extra`; members present keep their values. */
export function withExtraDefaults(config: UserConfig): UserConfig {
  return { ...config, extra: { ...extraDefaults, ...(config.extra ?? {}) } };
}

export function extraBool(config: UserConfig | null, key: string): boolean {
  const v = config?.extra?.[key];
  return typeof v === "boolean" ? v : extraDefaults[key] === true;
}

export function extraNumber(config: UserConfig | null, key: string): number {
  const v = config?.extra?.[key];
  if (typeof v === "number" && Number.isFinite(v)) return v;
  return typeof extraDefaults[key] === "number" ? extraDefaults[key] : 0;
}

/** The sidebar never gets narrower than its minimum. */
export function clampSidebarWidth(width: number): number {
  return Math.max(minSidebarWidth, Math.round(width));
}

export type Theme = "light" | "dark" | "system";

/** The theme after a toggle: light when dark, dark otherwise. */
export function toggledTheme(theme: string): Theme {
  return theme === "dark" ? "light" : "dark";
}
