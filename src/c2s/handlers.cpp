/*
 * Maps the type name of a client message to the function that handles it. The mapping is one
 * constant array of name and handler pairs, fixed at compile time, so a lookup needs no set-up.
 * FindHandler scans that array and returns the handler of the first name that equals the given
 * type, or nullptr when no name does. Adding a message type takes one row here and one declaration
 * in handlers.h, and the name must match exactly the type string the client sends.
 */
#include "c2s/handlers.h"

#include <string_view>
#include <utility>

namespace talu::c2s {

namespace {
// Every client message type the back end answers, and its handler.
constexpr std::pair<std::string_view, Handler> kHandlers[] = {
    {"CSHandShakeMsg", handlers::HandShake},
    {"CSGetUserConfigMsg", handlers::GetUserConfig},
    {"CSSaveUserConfigMsg", handlers::SaveUserConfig},
    {"CSGetConnectionsMsg", handlers::GetConnections},
    {"CSSaveConnectionMsg", handlers::SaveConnection},
    {"CSDeleteConnectionMsg", handlers::DeleteConnection},
    {"CSSaveResourceGroupsMsg", handlers::SaveResourceGroups},
    {"CSTestConnectionMsg", handlers::TestConnection},
    {"CSOpenConnectionMsg", handlers::OpenConnection},
    {"CSCloseSessionMsg", handlers::CloseSession},
    {"CSGetSessionsMsg", handlers::GetSessions},
    {"CSGetServerInfoMsg", handlers::GetServerInfo},
    {"CSRunQueryMsg", handlers::RunQuery},
    {"CSCancelQueryMsg", handlers::CancelQuery},
    {"CSGetSQLHistoryOfConnectionMsg", handlers::GetSQLHistoryOfConnection},
    {"CSToggleHistoryItemStarMsg", handlers::ToggleHistoryItemStar},
    {"CSSearchSQLHistoryMsg", handlers::SearchSQLHistory},
    {"CSGetHistoryItemTextMsg", handlers::GetHistoryItemText},
    {"CSGetTableDataMsg", handlers::GetTableData},
    {"CSGetTableSchemaMsg", handlers::GetTableSchema},
    {"CSGetObjectMsg", handlers::GetObject},
    {"CSGetSchemaChangeSQLPreviewMsg", handlers::GetSchemaChangeSQLPreview},
    {"CSSaveTableChangesMsg", handlers::SaveTableChanges},
    {"CSAddNewRecordsToTableMsg", handlers::AddNewRecordsToTable},
    {"CSExportTableDataMsg", handlers::ExportTableData},
    {"CSRescanSessionKeys", handlers::RescanSessionKeys},
    {"CSFormatSQL", handlers::FormatSQL},
    {"CSGetQueryBoundaries", handlers::GetQueryBoundaries},
    {"CSOpenStaticFileMsg", handlers::OpenStaticFile},
    {"CSSaveStaticFileMsg", handlers::SaveStaticFile},
    {"CSGetStaticFileInfoMsg", handlers::GetStaticFileInfo},
    {"CSGetFilesInFolderMsg", handlers::GetFilesInFolder},
    {"CSModifyWorkspaceConfigMsg", handlers::ModifyWorkspaceConfig},
    {"CSSaveSessionSnapshotMsg", handlers::SaveSessionSnapshot},
    {"CSGetSessionSnapshotMsg", handlers::GetSessionSnapshot},
    {"CSShellExecuteMsg", handlers::ShellExecute},
    {"CSOpenDataDirectory", handlers::OpenDataDirectory},
    {"CSSetupSampleDatabase", handlers::SetupSampleDatabase},
    {"CSSendFeedback", handlers::SendFeedback},
    {"CSSelfUpdate", handlers::SelfUpdate},
    {"CSTerminalCtl", handlers::TerminalCtl},
    {"CSTerminalMessage", handlers::TerminalMessage},
    {"CSGetExtensionListMsg", handlers::GetExtensionList},
    {"CSToggleExtensionMsg", handlers::ToggleExtension},
    {"CSSetExtensionConfigurationMsg", handlers::SetExtensionConfiguration},
    {"CSGetExtensionScriptMsg", handlers::GetExtensionScript},
    {"CSRunExtensionScriptMsg", handlers::RunExtensionScript},
    {"CSExtensionMessage", handlers::ExtensionMessage},
};
}  // namespace

// Compares entries in table order with exact, case-sensitive equality, so no prefix or case
// variant matches: "CSFormatSQL" returns handlers::FormatSQL, but "CSFormatSql" or an empty type
// returns nullptr. If a name were listed twice, the first row would win and the second would never
// be reached.
Handler FindHandler(std::string_view type) {
  for (const auto& [name, handler] : kHandlers)
    if (name == type) return handler;
  // A type absent from the table gives a null Handler; the caller must test for it before calling,
  // because calling a null function pointer is undefined behaviour.
  return nullptr;
}

}  // namespace talu::c2s
