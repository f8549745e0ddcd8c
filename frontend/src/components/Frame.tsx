import { useEffect } from "react";
import { installKeyHandler } from "../services/key_handler";
import { startMainWindow } from "../services/startup";
import { closeContextMenu } from "../services/ui_actions";
import { useSettingsStore } from "../store/settings_store";
import { useUiStore } from "../store/ui_store";
import { CommandPalette } from "./CommandPalette";
import { ContextMenuHost } from "./ContextMenuHost";
import { DialogHost } from "./DialogHost";
import { MenuBar } from "./MenuBar";
import { NotificationsHost } from "./NotificationsHost";
import { PaneTreeView } from "./PaneTreeView";
import { PickerHost } from "./pickers/PickerHost";
import { Sidebar } from "./Sidebar";
import { StatusBarView } from "./StatusBarView";

/** Menu bar, sidebar beside the panes, status bar; palette, dialog, notifications on top. */
export function Frame() {
  const nativeMenus = useSettingsStore((s) => s.userConfig?.useNativeMenus === true);
  const sidebarVisible = useUiStore((s) => s.leftSidebarVisible);

  useEffect(() => {
    startMainWindow();
    const removeKeys = installKeyHandler();
    window.addEventListener("resize", closeContextMenu);
    return () => {
      removeKeys();
      window.removeEventListener("resize", closeContextMenu);
    };
  }, []);

  return (
    <div className="frame">
      {nativeMenus ? null : <MenuBar />}
      <div className="frame__main">
        {sidebarVisible ? <Sidebar /> : null}
        <main className="frame__panes">
          <PaneTreeView />
        </main>
      </div>
      <StatusBarView />
      <CommandPalette />
      <PickerHost />
      <DialogHost />
      <NotificationsHost />
      <ContextMenuHost />
    </div>
  );
}
