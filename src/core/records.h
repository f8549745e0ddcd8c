// The shared records: saved connections, settings, requests in progress and every result an
// adapter produces. Plain values with no behaviour of their own; their JSON forms are given
// by the field tables in records_json.h. Not thread-safe: copy before sharing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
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

inline constexpr int64_t kDefaultMaxResultRows = 1000000;

struct UserConfig {
  std::string Theme;
  bool ShowLineNumbers = false;
  bool EnableVimMode = false;
  std::string DefaultExportDirectory;
  bool UseNativeMenus = false;
  // The most rows a query result set holds ("maxResultRows"); 0 means no limit.
  int64_t MaxResultRows = kDefaultMaxResultRows;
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
  // The most rows a result set of the query may hold; 0 for no limit. A set cut there is
  // marked `Truncated` and the rest of its rows are not read.
  int64_t MaxRows = 0;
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
  // The set was cut at the query's row limit: more rows followed. Written only when set.
  bool Truncated = false;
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

// An index of a table: its name, its key columns (or expressions) in key order, and whether
// it is unique or the primary key.
struct IndexInfo {
  std::string Name;
  List<std::string> Columns;
  bool Unique = false;
  bool Primary = false;
  bool operator==(const IndexInfo&) const = default;
};

struct TableSchema {
  std::string SessionId;
  std::string QueryId;
  List<ColumnInfo> Columns;
  bool Success = false;
  std::string ErrorMessage;
  // The primary-key columns and the indexes, when the adapter reads them (absent otherwise).
  List<std::string> PrimaryKeys;
  List<IndexInfo> Indexes;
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

// Receives the result sets of one query as an adapter reads them, row by row, so that a result
// of millions of rows is never held as rows beside its encoded text. Calls come in the order
// BeginSet, then per row BeginRow, AddCell per column and EndRow, then EndSet; then the next
// set. Used by the one task that runs the query.
class ResultRowSink {
 public:
  virtual ~ResultRowSink() = default;
  // A set begins. Lists left null are written as null; `withRows` false gives a set whose
  // `data` is null (a statement without result columns on some databases).
  virtual void BeginSet(const List<std::string>& columns, const List<TableColumnType>& types,
                        bool withRows) = 0;
  virtual void BeginRow() = 0;
  virtual void AddCell(std::string_view text) = 0;
  virtual void EndRow() = 0;
  virtual void EndSet(int64_t rowsAffected, bool truncated) = 0;
};

// A ResultRowSink that keeps the sets as records, for callers that want the whole result.
class CollectingRowSink final : public ResultRowSink {
 public:
  void BeginSet(const List<std::string>& columns, const List<TableColumnType>& types,
                bool withRows) override;
  void BeginRow() override {}
  void AddCell(std::string_view text) override { row_.Add(text); }
  void EndRow() override;
  void EndSet(int64_t rowsAffected, bool truncated) override;
  // The sets collected so far; the sink is empty afterwards.
  std::vector<QueryResultItem> Take() { return std::exchange(items_, {}); }

 private:
  std::vector<QueryResultItem> items_;
  CellRowBuilder row_;
};

// Replays a collected set into `sink`.
void EmitItem(ResultRowSink& sink, const QueryResultItem& item);

// Result callbacks: adapters deliver every asynchronous result through exactly one call of
// one of these, on the adapter's worker task.
class QueryResultHandler {
 public:
  virtual ~QueryResultHandler() = default;
  virtual void OnQueryResult(const std::string& queryId, QueryResult result) = 0;

  // A sink for the rows of `query`, or null to have them collected into the result that
  // OnQueryResult receives. A handler that returns a sink receives the outcome through
  // OnStreamedQueryResult, with the sink back and `result` without result sets.
  virtual std::unique_ptr<ResultRowSink> OpenRowSink(const Query& query) { return nullptr; }
  virtual void OnStreamedQueryResult(const std::string& queryId, QueryResult result,
                                     std::unique_ptr<ResultRowSink> rows) {
    OnQueryResult(queryId, std::move(result));
  }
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

  // A sink for the rows of the table read `queryId` of the session (a whole-table export
  // writes them to its file as they are read), or null to receive them in the TableData. A
  // handler that returns a sink receives the outcome through OnStreamedTableData, with the
  // sink back and `data` without rows.
  virtual std::unique_ptr<ResultRowSink> OpenTableRowSink(const std::string& sessionId,
                                                          const std::string& queryId) {
    return nullptr;
  }
  virtual void OnStreamedTableData(TableData data, std::unique_ptr<ResultRowSink> rows) {
    OnTableDataResult(std::move(data));
  }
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
