// The records of the message protocol between the web client and the back end: the client
// ("CS") requests and the server ("SC") replies and pushes, with their field tables. Every
// server record begins with the envelope; `errorMessage` is left out when empty, except in the
// two records that carry their own always-present `success` and `errorMessage`.
#pragma once

#include <string>
#include <vector>

#include "adapters/adapter.h"
#include "core/json_codec.h"
#include "core/records.h"
#include "core/records_json.h"
#include "exporters/exporter.h"
#include "lang/lang.h"
#include "repos/history_repository.h"
#include "repos/session_snapshot_store.h"

namespace talu::c2s {

using json::Embed;
using json::Field;
using json::FieldOmitEmpty;

// DispatchMsg reads these two keys straight from the tree, with a case-insensitive fallback, and
// does not decode through this record.
struct ClientEnvelope {
  std::string Type;
  std::string MessageId;
};

// Reply fills it: Success from the Status, ErrorMessage only on failure.
struct ServerEnvelope {
  std::string MessageType;
  std::string SourceMessageId;
  // Defaults to false, so an envelope built without Reply reports failure until Success is set, as
  // ExportTableData does.
  bool Success = false;
  // Encoded with FieldOmitEmpty, so a successful reply has no errorMessage key.
  std::string ErrorMessage;
};

// The envelope of the two records that declare their own `success` and `errorMessage`.
struct ServerEnvelopeOwnStatus {
  // The same first two keys as ServerEnvelope; the embedding record adds success and errorMessage,
  // and encodes errorMessage even when it is empty.
  std::string MessageType;
  std::string SourceMessageId;
};

// ---- client records ----

struct CSSaveUserConfigMsg {
  talu::UserConfig UserConfig;
};
struct CSSaveConnectionMsg {
  talu::Connection Connection;
  bool ConnectAfterSave = false;
};
struct CSConnectionIdMsg {
  std::string ConnectionId;
};
struct CSSaveResourceGroupsMsg {
  List<ResourceGroup> ResourceGroups;
};
struct CSTestConnectionMsg {
  talu::Connection Connection;
};
struct CSSessionIdMsg {
  std::string SessionId;
};
// RunQuery passes both to the workspace and answers with the new query id, or with empty text when
// the query could not start.
struct CSRunQueryMsg {
  std::string SessionId;
  std::string Query;
};
// CancelQuery echoes QueryId back whatever the cancel's outcome.
struct CSCancelQueryMsg {
  std::string SessionId;
  std::string QueryId;
};
struct CSToggleHistoryItemStarMsg {
  std::string ConnectionId;
  std::string HistoryItemId;
  // ToggleHistoryItemStar uses this, not the envelope's messageId, as the reply's sourceMessageId.
  std::string SourceMessageId;
};
struct CSSearchSQLHistoryMsg {
  std::string ConnectionId;
  std::string Search;
  bool StarredOnly = false;
  // Passed unchanged into HistoryFilter with Search and StarredOnly.
  int64_t Limit = 0;
};
// Used by GetHistoryItemText, whose reply echoes HistoryItemId.
struct CSHistoryItemMsg {
  std::string ConnectionId;
  std::string HistoryItemId;
};
struct CSGetTableDataMsg {
  std::string SessionId;
  std::string TableName;
  TableDataSortInfo SortInfo;
  // Offset, Limit, SortInfo and Filter all pass unchanged to the workspace's GetTableData.
  int64_t Offset = 0;
  int64_t Limit = 0;
  std::string Filter;  // an SQL condition on the rows; empty for every row
};
struct CSTableNameMsg {
  std::string SessionId;
  std::string TableName;
};
struct CSGetObjectMsg {
  std::string SessionId;
  // Passed unchanged to GetObject, whose failure becomes the reply's errorMessage.
  std::string Key;
};
struct CSGetSchemaChangeSQLPreviewMsg {
  std::string SessionId;
  std::string TableName;
  // GetSchemaChangeSQLPreview receives both, the old schema first, and answers with SQL text or a
  // BaseServerMessage failure.
  TableSchema Schema;
  TableSchema NewSchema;
};
struct CSSaveTableChangesMsg {
  std::string SessionId;
  std::string TableName;
  // These List fields may hold no value; SaveTableChanges reads each through value_or, so a
  // missing list counts as empty.
  List<std::string> Columns;
  List<TableColumnType> ColumnTypes;
  // Each inner vector is one row of texts, handed on as Rows.
  List<std::vector<std::string>> Records;
  List<UpdateRowInfo> UpdatedRows;
  // Each map holds one deleted row's key columns and values; SaveTableChanges moves each into a
  // KeyValues.
  List<std::map<std::string, std::string>> RowIdsToBeDeleted;
  // True asks for a preview: ModeOf maps it to kPreview and AnswerChanges sends the SQL text;
  // false applies the changes, with no immediate reply on success.
  bool ShowSQL = false;
};
struct CSAddNewRecordsToTableMsg {
  std::string SessionId;
  std::string TableName;
  List<std::string> Columns;
  List<TableColumnType> ColumnTypes;
  List<std::vector<std::string>> Records;
  // The same preview-or-apply choice as in CSSaveTableChangesMsg, through ModeOf and
  // AnswerChanges.
  bool ShowSQL = false;
};
struct CSExportTableDataMsg {
  std::string SessionId;
  std::string TableName;
  std::string FilePath;
  std::string FileFormat;
  bool ShowInFileExplorerAfterExport = false;
};
struct CSSqlMsg {
  std::string Sql;
};
struct CSOpenStaticFileMsg {
  std::string FilePath;
  bool ReadBase64 = false;
};
struct CSSaveStaticFileMsg {
  std::string FilePath;
  std::string FileContents;
};
struct CSFilePathMsg {
  std::string FilePath;
};
struct CSGetFilesInFolder {
  std::string Folder;
  bool IncludeHidden = false;
  bool OnlyFolders = false;
};
struct CSModifyWorkspaceConfig {
  List<std::string> FavoriteFolders;
};
struct CSSaveSessionSnapshotMsg {
  std::string State;
  List<SnapshotText> Texts;
  List<std::string> Keep;
};
struct CSGetSessionSnapshotMsg {
  List<std::string> Keys;
};
struct CSShellExecute {
  std::string Command;
};
struct CSSendFeedbackMsg {
  std::string FeedbackType;
  std::string Message;
};
struct CSTerminalCtl {
  std::string TerminalId;
  // One of "open", "resize", "close" or "openClient"; TerminalCtl ignores any other value.
  std::string Action;
  // May hold no value, which reads like missing members; "rows" and "cols" hold decimal texts from
  // 0 to 65535 for resize, and "sessionId" names the session for openClient.
  Map<std::string> Data;
};
struct CSTerminalMessage {
  std::string TerminalId;
  // Written to the terminal as it stands.
  std::string Message;
};
struct CSExtensionIdMsg {
  std::string ExtensionId;
};
struct CSSetExtensionConfigurationMsg {
  std::string ExtensionId;
  Map<std::string> Configuration;
};
struct CSExtensionMessage {
  std::string ExtensionId;
  std::string Data;
};

// ---- server records ----

struct SCBase {
  // The envelope alone: the reply to requests whose only answer is success or an error, and the
  // reply a handler's out-of-memory failure gets.
  ServerEnvelope base;
};
struct SCHandShakeResponseMsg {
  ServerEnvelope base;
  talu::WorkspaceInfo WorkspaceInfo;
};
struct SCUserConfigResultMsg {
  ServerEnvelope base;
  talu::UserConfig UserConfig;
};
// Answer to GetConnections, with both lists read while the request is handled.
struct SCGetConnectionsResultMsg {
  ServerEnvelope base;
  List<Connection> Connections;
  List<ResourceGroup> ResourceGroups;
};
struct SCSaveConnectionResponse {
  ServerEnvelope base;
  // Empty when the save failed.
  std::string ConnectionId;
};
struct SCTestConnectionResult {
  ServerEnvelopeOwnStatus base;
  bool Success = false;
  std::string ErrorMessage;
};
struct SCOpenConnectionResultMsg {
  ServerEnvelope base;
  // Empty when the session could not be created; this reply is sent from a background task.
  std::string SessionId;
};
struct SCSessionListMsg {
  ServerEnvelope base;
  // Sent by GetSessions before the server info of each listed session is requested.
  List<talu::SessionInfo> SessionInfo;
};
struct SCServerInfoMsg {
  ServerEnvelope base;
  std::string SessionId;
  talu::ServerInfo ServerInfo;
};
struct SCQueryIdMsg {
  ServerEnvelope base;
  // Empty when a query or read could not start, even though RunQuery and GetTableData then still
  // report success.
  std::string QueryId;
};
struct SCQueryResultMsg {
  ServerEnvelope base;
  QueryResult Data;
  std::string SessionId;
  std::string QueryId;
};
struct SCSQLHistoryUpdatedMsg {
  ServerEnvelope base;
  std::string SessionId;
  std::string ConnectionId;
  List<HistoryItem> HistoryItems;
};
struct SCGetSQLHistoryResultMsg {
  ServerEnvelope base;
  List<HistoryItem> History;
};
struct SCSearchSQLHistoryResultMsg {
  ServerEnvelope base;
  List<HistoryItem> History;
  // Sent beside History, as the workspace's search page reports it.
  int64_t Total = 0;
};
struct SCHistoryItemTextMsg {
  ServerEnvelope base;
  std::string HistoryItemId;
  // Empty when the text could not be read.
  std::string QueryContents;
};
struct SCGetHistoryItemStarStatusResult {
  ServerEnvelope base;
  std::string ConnectionId;
  std::string HistoryItemId;
  // Forced to false by ToggleHistoryItemStar whenever the write failed.
  bool IsStarred = false;
};
struct SCTableDataMsg {
  ServerEnvelope base;
  TableData Data;
};
struct SCTableSchemaMsg {
  ServerEnvelope base;
  TableSchema Data;
};
struct SCObjectResultMsg {
  ServerEnvelope base;
  ObjectResult Data;
};
struct SCQueryTextMsg {
  ServerEnvelope base;
  // The SQL of a schema-change preview.
  std::string Query;
};
struct SCTextResultMsg {
  ServerEnvelope base;
  // The SQL of a row-change or insert preview.
  std::string Text;
};
struct SCSaveTableChangesResult {
  ServerEnvelopeOwnStatus base;
  bool Success = false;
  std::string ErrorMessage;
  std::string QueryId;
  std::string SessionId;
};
struct SCServerKeysResult {
  ServerEnvelope base;
  std::string SessionId;
  List<DbKeyGroup> Data;
  // Encoded with FieldOmitEmpty, like the envelope's errorMessage.
  bool Truncated = false;  // the listing was cut at its key limit
};
struct SCOpenStaticFileResult {
  ServerEnvelope base;
  std::string FilePath;
  std::string FileContents;
};
struct SCStaticFileInfo {
  ServerEnvelope base;
  std::string FilePath;
  talu::FileInfo FileInfo;
};
struct SCSessionSnapshotMsg {
  ServerEnvelope base;
  std::string State;
  std::vector<SnapshotText> Texts;
  std::string Notice;
};
struct SCFolderInfo {
  ServerEnvelope base;
  List<FileInfo> Data;
};
struct SCFileDroppedMsg {
  ServerEnvelope base;
  List<FileInfo> Files;
};
struct SCShellExecuteResponse {
  ServerEnvelope base;
  std::string Stdout;
  std::string Stderr;
};
// The push that carries terminal output; terminal requests themselves get no reply.
struct SCTerminalDataMessage {
  ServerEnvelope base;
  std::string TerminalId;
  std::string Data;
};
struct SCGetExtensionListResponseMsg {
  ServerEnvelope base;
  List<Extension> Extensions;
};
struct SCExtensionMessage {
  ServerEnvelope base;
  std::string ExtensionId;
  std::string Type;
  Map<JsonAny> Data;
};
struct SCWorkspaceAction {
  ServerEnvelope base;
  WorkspaceAction Action;
};
struct SCQueryBoundariesMsg {
  ServerEnvelope base;
  List<lang::StatementBoundary> Boundaries;  // null when the script has no statements
};
struct SCExportResultMsg {
  ServerEnvelope base;
  talu::ExportResult ExportResult;
};
// How far a running export has come.
struct SCExportProgressMsg {
  ServerEnvelope base;
  std::string SessionId;
  std::string QueryId;
  int64_t RowsWritten = 0;
};

}  // namespace talu::c2s

namespace talu::json {

// Each JsonFields specialization lists a record's JSON keys beside the members they map to, as
// kFields.
template <>
struct JsonFields<lang::Position> {
  using T = lang::Position;
  static constexpr auto kFields = std::make_tuple(
      Field("line", &T::Line), Field("column", &T::Column), Field("index", &T::Index));
};
// Used by the Texts lists of both session-snapshot records.
template <>
struct JsonFields<SnapshotText> {
  using T = SnapshotText;
  static constexpr auto kFields = std::make_tuple(Field("key", &T::Key), Field("text", &T::Text));
};
template <>
struct JsonFields<lang::StatementBoundary> {
  using T = lang::StatementBoundary;
  static constexpr auto kFields =
      std::make_tuple(Field("start", &T::Start), Field("end", &T::End), Field("sql", &T::SQL));
};

// Expands to one JsonFields specialization for a c2s record, with T aliased so that F and BASE can
// name its members; the variadic arguments are the field list.
#define TALU_REC(Rec, ...)                                        \
  template <>                                                     \
  struct JsonFields<c2s::Rec> {                                   \
    using T = c2s::Rec;                                           \
    static constexpr auto kFields = std::make_tuple(__VA_ARGS__); \
  };
// Shorthand for a plain field of the current T.
#define F(key, member) Field(key, &T::member)
// The envelope member through json::Embed, listed first in every SC record below.
#define BASE Embed(&T::base)

// These keys are the wire names: the client's envelope uses type and messageId, the server's
// messageType and sourceMessageId; the three macros are undefined again after the tables.
TALU_REC(ClientEnvelope, F("type", Type), F("messageId", MessageId))
TALU_REC(ServerEnvelope, F("messageType", MessageType), F("sourceMessageId", SourceMessageId),
         F("success", Success), FieldOmitEmpty("errorMessage", &T::ErrorMessage))
TALU_REC(ServerEnvelopeOwnStatus, F("messageType", MessageType),
         F("sourceMessageId", SourceMessageId))

TALU_REC(CSSaveUserConfigMsg, F("userConfig", UserConfig))
TALU_REC(CSSaveConnectionMsg, F("connection", Connection), F("connectAfterSave", ConnectAfterSave))
TALU_REC(CSConnectionIdMsg, F("connectionId", ConnectionId))
TALU_REC(CSSaveResourceGroupsMsg, F("resourceGroups", ResourceGroups))
TALU_REC(CSTestConnectionMsg, F("connection", Connection))
TALU_REC(CSSessionIdMsg, F("sessionId", SessionId))
TALU_REC(CSRunQueryMsg, F("sessionId", SessionId), F("query", Query))
TALU_REC(CSCancelQueryMsg, F("sessionId", SessionId), F("queryId", QueryId))
TALU_REC(CSToggleHistoryItemStarMsg, F("connectionId", ConnectionId),
         F("historyItemId", HistoryItemId), F("sourceMessageId", SourceMessageId))
TALU_REC(CSSearchSQLHistoryMsg, F("connectionId", ConnectionId), F("search", Search),
         F("starredOnly", StarredOnly), F("limit", Limit))
TALU_REC(CSHistoryItemMsg, F("connectionId", ConnectionId), F("historyItemId", HistoryItemId))
TALU_REC(CSGetTableDataMsg, F("sessionId", SessionId), F("tableName", TableName),
         F("sortInfo", SortInfo), F("offset", Offset), F("limit", Limit), F("filter", Filter))
TALU_REC(CSTableNameMsg, F("sessionId", SessionId), F("tableName", TableName))
TALU_REC(CSGetObjectMsg, F("sessionId", SessionId), F("key", Key))
TALU_REC(CSGetSchemaChangeSQLPreviewMsg, F("sessionId", SessionId), F("tableName", TableName),
         F("schema", Schema), F("newSchema", NewSchema))
TALU_REC(CSSaveTableChangesMsg, F("sessionId", SessionId), F("tableName", TableName),
         F("columns", Columns), F("columnTypes", ColumnTypes), F("records", Records),
         F("updatedRows", UpdatedRows), F("rowIdsToBeDeleted", RowIdsToBeDeleted),
         F("showSQL", ShowSQL))
TALU_REC(CSAddNewRecordsToTableMsg, F("sessionId", SessionId), F("tableName", TableName),
         F("columns", Columns), F("columnTypes", ColumnTypes), F("records", Records),
         F("showSQL", ShowSQL))
TALU_REC(CSExportTableDataMsg, F("sessionId", SessionId), F("tableName", TableName),
         F("filePath", FilePath), F("fileFormat", FileFormat),
         F("showInFileExplorerAfterExport", ShowInFileExplorerAfterExport))
TALU_REC(CSSqlMsg, F("sql", Sql))
TALU_REC(CSOpenStaticFileMsg, F("filePath", FilePath), F("readBase64", ReadBase64))
TALU_REC(CSSaveStaticFileMsg, F("filePath", FilePath), F("fileContents", FileContents))
TALU_REC(CSFilePathMsg, F("filePath", FilePath))
TALU_REC(CSSaveSessionSnapshotMsg, F("state", State), F("texts", Texts), F("keep", Keep))
TALU_REC(CSGetSessionSnapshotMsg, F("keys", Keys))
TALU_REC(CSGetFilesInFolder, F("folder", Folder), F("includeHidden", IncludeHidden),
         F("onlyFolders", OnlyFolders))
TALU_REC(CSModifyWorkspaceConfig, F("favoriteFolders", FavoriteFolders))
TALU_REC(CSShellExecute, F("command", Command))
TALU_REC(CSSendFeedbackMsg, F("feedbackType", FeedbackType), F("message", Message))
TALU_REC(CSTerminalCtl, F("terminalId", TerminalId), F("action", Action), F("data", Data))
TALU_REC(CSTerminalMessage, F("terminalId", TerminalId), F("message", Message))
TALU_REC(CSExtensionIdMsg, F("extensionId", ExtensionId))
TALU_REC(CSSetExtensionConfigurationMsg, F("extensionId", ExtensionId),
         F("configuration", Configuration))
TALU_REC(CSExtensionMessage, F("extensionId", ExtensionId), F("data", Data))

TALU_REC(SCBase, BASE)
TALU_REC(SCHandShakeResponseMsg, BASE, F("workspaceInfo", WorkspaceInfo))
TALU_REC(SCUserConfigResultMsg, BASE, F("userConfig", UserConfig))
TALU_REC(SCGetConnectionsResultMsg, BASE, F("connections", Connections),
         F("resourceGroups", ResourceGroups))
TALU_REC(SCSaveConnectionResponse, BASE, F("connectionId", ConnectionId))
TALU_REC(SCTestConnectionResult, BASE, F("success", Success), F("errorMessage", ErrorMessage))
TALU_REC(SCOpenConnectionResultMsg, BASE, F("sessionId", SessionId))
TALU_REC(SCSessionListMsg, BASE, F("sessionInfo", SessionInfo))
TALU_REC(SCServerInfoMsg, BASE, F("sessionId", SessionId), F("serverInfo", ServerInfo))
TALU_REC(SCQueryIdMsg, BASE, F("queryId", QueryId))
TALU_REC(SCQueryResultMsg, BASE, F("data", Data), F("sessionId", SessionId), F("queryId", QueryId))
TALU_REC(SCSQLHistoryUpdatedMsg, BASE, F("sessionId", SessionId), F("connectionId", ConnectionId),
         F("historyItems", HistoryItems))
TALU_REC(SCGetSQLHistoryResultMsg, BASE, F("history", History))
TALU_REC(SCSearchSQLHistoryResultMsg, BASE, F("history", History), F("total", Total))
TALU_REC(SCHistoryItemTextMsg, BASE, F("historyItemId", HistoryItemId),
         F("queryContents", QueryContents))
TALU_REC(SCGetHistoryItemStarStatusResult, BASE, F("connectionId", ConnectionId),
         F("historyItemId", HistoryItemId), F("isStarred", IsStarred))
TALU_REC(SCTableDataMsg, BASE, F("data", Data))
TALU_REC(SCTableSchemaMsg, BASE, F("data", Data))
TALU_REC(SCObjectResultMsg, BASE, F("data", Data))
TALU_REC(SCQueryTextMsg, BASE, F("query", Query))
TALU_REC(SCTextResultMsg, BASE, F("text", Text))
TALU_REC(SCSaveTableChangesResult, BASE, F("success", Success), F("errorMessage", ErrorMessage),
         F("queryId", QueryId), F("sessionId", SessionId))
TALU_REC(SCServerKeysResult, BASE, F("sessionId", SessionId), F("data", Data),
         FieldOmitEmpty("truncated", &T::Truncated))
TALU_REC(SCOpenStaticFileResult, BASE, F("filePath", FilePath), F("fileContents", FileContents))
TALU_REC(SCStaticFileInfo, BASE, F("filePath", FilePath), F("fileInfo", FileInfo))
TALU_REC(SCFolderInfo, BASE, F("data", Data))
TALU_REC(SCSessionSnapshotMsg, BASE, F("state", State), F("texts", Texts), F("notice", Notice))
TALU_REC(SCFileDroppedMsg, BASE, F("files", Files))
TALU_REC(SCShellExecuteResponse, BASE, F("stdout", Stdout), F("stderr", Stderr))
TALU_REC(SCTerminalDataMessage, BASE, F("terminalId", TerminalId), F("data", Data))
TALU_REC(SCGetExtensionListResponseMsg, BASE, F("extensions", Extensions))
TALU_REC(SCExtensionMessage, BASE, F("extensionId", ExtensionId), F("type", Type), F("data", Data))
TALU_REC(SCWorkspaceAction, BASE, F("action", Action))
TALU_REC(SCQueryBoundariesMsg, BASE, F("boundaries", Boundaries))
TALU_REC(SCExportResultMsg, BASE, F("exportResult", ExportResult))
TALU_REC(SCExportProgressMsg, BASE, F("sessionId", SessionId), F("queryId", QueryId),
         F("rowsWritten", RowsWritten))

#undef BASE
#undef F
#undef TALU_REC

}  // namespace talu::json
