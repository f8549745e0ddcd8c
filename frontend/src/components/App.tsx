import { useEffect } from "react";
import { useEffectiveTheme } from "../store/effective_theme";
import { useUiStore } from "../store/ui_store";
import { ConnectionNotice } from "./ConnectionNotice";
import { Frame } from "./Frame";

/** The page: the frame once booted, and the connection notice over everything. */
export function App() {
  const booted = useUiStore((s) => s.booted);
  const theme = useEffectiveTheme();

  useEffect(() => {
    document.documentElement.dataset.theme = theme;
  }, [theme]);

  return (
    <>
      {booted ? <Frame /> : null}
      <ConnectionNotice />
    </>
  );
}
