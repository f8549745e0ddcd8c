import {
  BellIcon,
  IconButton,
  MoonIcon,
  SidebarIcon,
  StatusBar,
  StatusBarItem,
  SunIcon,
} from "../designerui";
import { DocumentType } from "../entities/document_types";
import { sendWindowCommand, toggleTheme } from "../services/frame_actions";
import { toggleSidebar } from "../services/ui_actions";
import { hasWindowHost } from "../utils/platform";
import { useLayoutStore } from "../store/layout_store";
import { useSettingsStore } from "../store/settings_store";

/** Sidebar switch; the editor mode of an active text document; theme switch; developer tools. */
export function StatusBarView() {
  const theme = useSettingsStore((s) => s.userConfig?.theme ?? "light");
  const mode = useLayoutStore((s) => {
    const doc = s.documents.find((d) => d.id === s.layout.activeDocumentId);
    return doc?.type === DocumentType.TextFile ? String(doc.fileMode ?? "text") : null;
  });
  return (
    <StatusBar>
      <IconButton label="Toggle Sidebar" onClick={toggleSidebar}>
        <SidebarIcon size={14} />
      </IconButton>
      <span className="statusbar__spacer" />
      {mode !== null ? <StatusBarItem>{mode}</StatusBarItem> : null}
      <IconButton label="Toggle Theme" onClick={toggleTheme} data-theme-toggle={theme}>
        {theme === "dark" ? <MoonIcon size={14} /> : <SunIcon size={14} />}
      </IconButton>
      {/* Only a host window has developer tools to open. */}
      {hasWindowHost() ? (
        <IconButton label="Developer tools" onClick={() => sendWindowCommand("devtools")}>
          <BellIcon size={14} />
        </IconButton>
      ) : null}
    </StatusBar>
  );
}
