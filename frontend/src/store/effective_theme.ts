import { useSyncExternalStore } from "react";
import { useSettingsStore } from "./settings_store";

// The colours the page shows: the chosen theme, or for "system" the operating system's light or
// dark preference, followed while it changes.

const darkQuery = "(prefers-color-scheme: dark)";

function media(): MediaQueryList | null {
  return typeof window !== "undefined" && typeof window.matchMedia === "function"
    ? window.matchMedia(darkQuery)
    : null;
}

function subscribe(onChange: () => void): () => void {
  const m = media();
  if (!m) return () => {};
  m.addEventListener("change", onChange);
  return () => m.removeEventListener("change", onChange);
}

const systemPrefersDark = () => media()?.matches === true;

/** "dark" or "light" for a stored theme; any other value than "dark" or "system" is light. */
export function effectiveTheme(theme: string | undefined, systemDark: boolean): "light" | "dark" {
  if (theme === "dark") return "dark";
  if (theme === "system") return systemDark ? "dark" : "light";
  return "light";
}

/** The theme the page shows now. */
export function useEffectiveTheme(): "light" | "dark" {
  const theme = useSettingsStore((s) => s.userConfig?.theme);
  const systemDark = useSyncExternalStore(subscribe, systemPrefersDark, () => false);
  return effectiveTheme(theme, systemDark);
}
