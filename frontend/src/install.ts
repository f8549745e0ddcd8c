import type { UserConfig } from "./api/messages";
import { registerDocumentViews } from "./components/document_views";
import { installExtensionHost } from "./extensions/extension_host";
import { getApi } from "./services/api_instance";
import { registerResourceCommands } from "./services/connection_actions";
import { registerContextMenuCommands } from "./services/context_menus";
import { registerExportPushes } from "./services/export";
import { onFilesDropped } from "./services/file_drop";
import { registerTableDetails } from "./services/table_details";
import { registerTableSchemaPushes } from "./services/table_schema";
import { onHistoryUpdated } from "./services/history";
import { onPush } from "./services/push_router";
import { startQueries } from "./services/query";
import { startSchemaDesigners } from "./services/schema_designer_doc";
import { onServerInfo, onServerKeys } from "./services/sessions";
import { installSessionRestore } from "./services/session_restore";
import { registerStartCommands } from "./services/start_commands";
import { registerRedisObjectPushes } from "./services/redis_object";
import { registerTableDataCommands, registerTableDataPushes } from "./services/table_data";
import { startTerminals } from "./services/terminal";
import { startTableColumns } from "./services/table_columns";
import { onWorkspaceAction } from "./services/updates";
import { setSettingsSaver } from "./store/settings_store";
import { log } from "./utils/log";

// The composition root: everything the client installs into its registries (document views,
// push handlers, commands, the settings saver) is installed here, once, before the page renders.

function saveSettings(config: UserConfig): void {
  // A failed save is not reported to the user.
  getApi()
    .saveUserConfig(config)
    .catch((err: unknown) => log.warn("saving settings failed", err));
}

/** Installs the client; the returned function removes all of it again. */
export function installClient(): () => void {
  const removers = [
    registerDocumentViews(),
    setSettingsSaver(saveSettings),
    onPush("SCFileDropped", onFilesDropped),
    onPush("SCServerInfoMsg", onServerInfo),
    onPush("SCServerKeysResult", onServerKeys),
    onPush("SCSQLHistoryUpdatedMsg", onHistoryUpdated),
    onPush("SCWorkspaceAction", onWorkspaceAction),
    registerTableDataPushes(),
    registerExportPushes(),
    registerTableSchemaPushes(),
    registerTableDetails(),
    registerRedisObjectPushes(),
    startQueries(),
    startTableColumns(),
    startSchemaDesigners(),
    startTerminals(),
    installExtensionHost(),
    registerStartCommands(),
    registerTableDataCommands(),
    registerContextMenuCommands(),
    registerResourceCommands(),
    installSessionRestore(),
  ];
  return () => {
    for (const remove of removers.reverse()) remove();
  };
}
