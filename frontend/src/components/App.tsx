import { useEffect } from "react";
import { useSettingsStore } from "../store/settings_store";
import { useUiStore } from "../store/ui_store";
import { ConnectionNotice } from "./ConnectionNotice";
import { Frame } from "./Frame";

/** The page: the frame once booted, and the connection notice over everything. */
export function App() {
  const booted = useUiStore((s) => s.booted);
  const theme = useSettingsStore((s) => s.userConfig?.theme);

  useEffect(() => {
    const root = document.documentElement;
    if (theme === "light" || theme === "dark") root.dataset.theme = theme;
    else delete root.dataset.theme;
  }, [theme]);

  return (
    <>
      {booted ? <Frame /> : null}
      <ConnectionNotice />
    </>
  );
}
