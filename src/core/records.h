// The shared records: saved connections, settings, requests in progress and every result an
// adapter produces. Plain values with no behaviour of their own; their JSON forms are given
// by the field tables in records_json.h. Not thread-safe: copy before sharing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <stop_token>
#include <string>
#include <vector>

#include "core/cell_row.h"
#include "core/json_codec.h"
#include "core/result.h"

namespace talu {

using json::JsonAny;
using json::List;
using json::Map;

// A cell text of exactly this one character stands for SQL NULL.
inline constexpr std::string_view kNullMarker{"\0", 1};
// A cell text beginning with this character holds binary data in a printable form.
inline constexpr char kBinaryMarker = '\x01';

inline bool IsNullCell(std::string_view cell) {
  return cell == kNullMarker;
}

struct SSHTunnelInfo {
  std::string Hostname;
  std::string Port;
  std::string Username;
  std::string Password;
  std::string PrivateKey;
  std::string PassPhrase;
  bool operator==(const SSHTunnelInfo&) const = default;
};

struct Connection {
  std::string Id;
  std::string DatabaseType;
  std::string Name;
  std::string Dsn;
  std::string Username;
  std::string Hostname;
  std::string Port;
  std::string Password;
  std::string InitialDatabase;
  std::string SSLMode;
  std::string Color;
  bool EnableSSHTunnelling = false;
  ::talu::SSHTunnelInfo SSHTunnelInfo;
  int64_t LastConnectedAt = 0;
  std::string ParentGroupId;
  bool operator==(const Connection&) const = default;
};

struct ResourceGroup {
  std::string Id;
  std::string Name;
  std::string ParentId;
  bool operator==(const ResourceGroup&) const = default;
};

struct UserConfig {
  std::string Theme;
  bool ShowLineNumbers = false;
  bool EnableVimMode = false;
  std::string DefaultExportDirectory;
  bool UseNativeMenus = false;
  Map<JsonAny> Extra;
};

struct SystemConfig {
  List<std::string> DisabledExtensions;
  List<int64_t> WindowWidthAndHeight;
  List<int64_t> LeftAndTop;
  int64_t Version = 0;
  std::string UpdateURL;
};

struct WorkspaceConfig {
  List<std::string> FavoriteFolders;
};

enum class QueryStatus : int { kWaiting = 0, kRunning = 1, kWaitingForMore = 2, kDone = 3 };
std::string_view QueryStatusText(int status);

enum class QueryPurpose : int {
  kUserQuery = 0,
  kExport = 2,
  kTableData = 3,
  kTableSchema = 4,
  kKeyScan = 5,
};

// One request a session is working on. Never serialised.
struct Query {
  std::string Id;
  std::string Content;
  std::stop_token Context;
  QueryStatus Status = QueryStatus::kRunning;
  QueryPurpose Purpose = QueryPurpose::kUserQuery;
  std::string SessionId;
  std::function<void()> CancelFn;
};

struct TableColumnType {
  std::string DatabaseName;
};

struct QueryResultRow {
  CellRow Row;
};

struct QueryResultItem {
  List<std::string> Columns;
  List<TableColumnType> ColumnTypes;
  List<QueryResultRow> Data;
  int64_t RowsAffected = 0;
  bool Success = false;
  std::string ErrorMessage;
  int32_t ErrorPosition = 0;
  int32_t ErrorCode = 0;
};

struct QueryResult {
  std::string SessionId;
  std::string QueryId;
  int64_t ExecutionTime = 0;
  bool Success = false;
  std::string ErrorMessage;
  int32_t ErrorPosition = 0;
  int32_t ErrorCode = 0;
  List<QueryResultItem> ResultSet;

  // Appends one item, turning a never-filled list into a one-element list.
  void AddItemToResultSet(QueryResultItem item) {
    if (!ResultSet) ResultSet.emplace();
    ResultSet->push_back(std::move(item));
  }
};

struct TableDataSortInfo {
  bool HasSortInfo = false;
  std::string ColumnName;
  std::string SortOrder;
};

struct TableDataRow {
  CellRow Row;
};

struct TableData {
  std::string SessionId;
  std::string QueryId;
  List<std::string> ColumnNames;
  List<TableColumnType> ColumnTypes;
  List<std::string> PrimaryKeys;
  List<TableDataRow> Data;
  int64_t Offset = 0;
  int64_t Limit = 0;
  int64_t TotalRows = 0;
  bool Success = false;
  std::string ErrorMessage;
};

struct UpdateRowInfo {
  Map<std::string> PkValues;
  Map<std::string> ColData;
};

struct ColumnInfo {
  std::string Id;
  std::string Name;
  std::string Type;
  std::string DefaultValue;
};

struct TableSchema {
  std::string SessionId;
  std::string QueryId;
  List<ColumnInfo> Columns;
  bool Success = false;
  std::string ErrorMessage;
};

struct Field {
  std::string Id;
  std::string Name;
  std::string Type;
  // The table and column a foreign key of this column refers to; empty when it has none (the
  // keys are then left out of the JSON).
  std::string FkTable;
  std::string FkField;
};

struct Table {
  std::string Id;
  std::string Name;
  int64_t TableSizeBytes = 0;
  List<Field> Fields;
};

struct View {
  std::string Id;
  std::string Name;
  std::string Definition;
  List<Field> Fields;
};

struct DbKey {
  std::string Key;
  std::string KeyType;
};

struct DbKeyGroup {
  std::string Prefix;
  List<DbKey> Keys;
};

struct Database {
  std::string Id;
  std::string Name;
  List<Table> Tables;
  List<View> Views;
  List<DbKeyGroup> KeyGroups;
};

struct ServerInfo {
  List<Database> Databases;
  Map<JsonAny> ExtendedParams;
  bool Success = false;
  std::string ErrorMessage;
};

struct ObjectResult {
  std::string SessionId;
  std::string QueryId;
  std::string Key;
  std::string ObjectType;
  int64_t ObjectSize = 0;
  int64_t ObjectTTL = 0;
  Map<std::string> HashValue;
  List<std::string> ListValue;
  List<std::string> SetValue;
  std::string StringValue;
  Map<std::string> SortedSetValue;
  std::string BitmapValue;
  bool Success = false;
  std::string ErrorMessage;
};

struct SessionInfo {
  std::string SessionId;
  std::string ConnectionId;
  std::string SessionName;
  std::string DatabaseType;
  std::string Color;
};

struct WorkspaceAction {
  std::string ActionName;
  Map<JsonAny> Data;
};

struct WorkspaceInfo {
  std::string GitCommit;
  std::string BuildDate;
  std::string ConfigDirectory;
  std::string LogFilePath;
  List<std::string> FavoriteFolders;
  std::string UserHomeDirectory;
  Map<std::string> VersionInfo;
  std::string WorkspaceId;
  std::string OperatingSystem;
};

struct FileInfo {
  std::string Name;
  std::string FullPath;
  std::string Type;
  int64_t Size = 0;
  int64_t ModificationTime = 0;
  std::string Permissions;
  bool IsBinary = false;
};

struct Extension {
  std::string Id;
  std::string Name;
  std::string Description;
  std::string Author;
  std::string Version;
  bool Enabled = false;
  std::string APIVersion;
  std::string ExtensionPath;  // not serialised
  Map<std::string> Configuration;
};

// Result callbacks: adapters deliver every asynchronous result through exactly one call of
// one of these, on the adapter's worker task.
class QueryResultHandler {
 public:
  virtual ~QueryResultHandler() = default;
  virtual void OnQueryResult(const std::string& queryId, QueryResult result) = 0;
};

class ServerInfoResultHandler {
 public:
  virtual ~ServerInfoResultHandler() = default;
  virtual void OnServerInfoResult(ServerInfo info, const std::string& sessionId,
                                  const std::string& sourceMessageId) = 0;
};

class ServerKeysResultHandler {
 public:
  virtual ~ServerKeysResultHandler() = default;
  virtual void OnServerKeysResult(List<DbKeyGroup> groups, const std::string& sessionId,
                                  const std::string& queryId) = 0;
};

class TableDataResultHandler {
 public:
  virtual ~TableDataResultHandler() = default;
  virtual void OnTableDataResult(TableData data) = 0;
};

class ObjectResultHandler {
 public:
  virtual ~ObjectResultHandler() = default;
  virtual void OnObjectResult(ObjectResult result) = 0;
};

class TableSchemaResultHandler {
 public:
  virtual ~TableSchemaResultHandler() = default;
  virtual void OnTableSchemaResult(TableSchema schema) = 0;
};

class DatabaseActionResultHandler {
 public:
  virtual ~DatabaseActionResultHandler() = default;
  // `result` holds the reason when the action failed.
  virtual void OnActionResult(const std::string& actionType, const Status& result,
                              const std::string& sourceMessageId, const std::string& queryId) = 0;
};

}  // namespace talu
