// Field tables of the shared records: their JSON keys, in the order they are written.
#pragma once

#include "core/json_codec.h"
#include "core/records.h"

namespace talu::json {

// A row of cells is a JSON array of strings.
template <>
struct JsonCustom<CellRow> {
  // Writes the cells in column order as JSON strings; a NULL cell goes out as its one-character
  // kNullMarker text and a binary cell keeps its kBinaryMarker prefix, so neither becomes a JSON
  // null or another JSON type.
  static void Write(Writer& w, const CellRow& row) {
    w.BeginArray();
    for (std::string_view cell : row) w.String(cell);
    w.EndArray();
  }
  // The inverse of Write: the generic reader fills a vector of strings from the array, and the
  // CellRow is then built from that vector.
  static void Read(const JsonAny& v, CellRow& out, ReadState& st) {
    std::vector<std::string> cells;
    ReadValue(v, cells, st);
    out = CellRow(cells);
  }
};

// Pairs a JSON key with a member of T, the alias each specialisation declares just before its
// kFields; it is undefined at the end of the file so includers never see it.
#define TALU_F(key, member) Field(key, &T::member)

template <>
struct JsonFields<SSHTunnelInfo> {
  using T = SSHTunnelInfo;
  // The SSH keys are snake_case like Connection's; renaming one changes the JSON form of every
  // connection that holds a tunnel.
  static constexpr auto kFields =
      std::make_tuple(TALU_F("hostname", Hostname), TALU_F("port", Port),
                      TALU_F("username", Username), TALU_F("password", Password),
                      TALU_F("private_key", PrivateKey), TALU_F("pass_phrase", PassPhrase));
};

template <>
struct JsonFields<Connection> {
  using T = Connection;
  // ssh_tunnel_info nests the SSHTunnelInfo table as an object; last_connected_at is the one
  // Connection key going through FieldOmitEmpty, the helper used for the keys that records.h
  // describes as left out when empty.
  static constexpr auto kFields = std::make_tuple(
      TALU_F("id", Id), TALU_F("database_type", DatabaseType), TALU_F("name", Name),
      TALU_F("dsn", Dsn), TALU_F("username", Username), TALU_F("hostname", Hostname),
      TALU_F("port", Port), TALU_F("password", Password),
      TALU_F("initial_database", InitialDatabase), TALU_F("ssl_mode", SSLMode),
      TALU_F("color", Color), TALU_F("enable_ssh_tunnelling", EnableSSHTunnelling),
      TALU_F("ssh_tunnel_info", SSHTunnelInfo),
      FieldOmitEmpty("last_connected_at", &T::LastConnectedAt),
      TALU_F("parent_group_id", ParentGroupId));
};

template <>
struct JsonFields<ResourceGroup> {
  using T = ResourceGroup;
  // parentId is camelCase, while Connection writes its group as parent_group_id; the two are
  // distinct keys in the JSON.
  static constexpr auto kFields =
      std::make_tuple(TALU_F("id", Id), TALU_F("name", Name), TALU_F("parentId", ParentId));
};

template <>
struct JsonFields<UserConfig> {
  using T = UserConfig;
  // extra holds a map of arbitrary JSON values instead of a field table of its own.
  static constexpr auto kFields =
      std::make_tuple(TALU_F("theme", Theme), TALU_F("showLineNumbers", ShowLineNumbers),
                      TALU_F("enableVimMode", EnableVimMode),
                      TALU_F("defaultExportDirectory", DefaultExportDirectory),
                      TALU_F("useNativeMenus", UseNativeMenus),
                      TALU_F("maxResultRows", MaxResultRows), TALU_F("extra", Extra));
};

template <>
struct JsonFields<SystemConfig> {
  using T = SystemConfig;
  // update_url is the one snake_case key among SystemConfig's camelCase ones; the two size lists
  // are JSON arrays of integers.
  static constexpr auto kFields = std::make_tuple(
      TALU_F("disabledExtensions", DisabledExtensions),
      TALU_F("windowWidthAndHeight", WindowWidthAndHeight), TALU_F("leftAndTop", LeftAndTop),
      TALU_F("version", Version), TALU_F("update_url", UpdateURL));
};

template <>
struct JsonFields<WorkspaceConfig> {
  using T = WorkspaceConfig;
  static constexpr auto kFields = std::make_tuple(TALU_F("favoriteFolders", FavoriteFolders));
};

template <>
struct JsonFields<TableColumnType> {
  using T = TableColumnType;
  // A column type is an object with a single key, for example {"databaseName": "..."}.
  static constexpr auto kFields = std::make_tuple(TALU_F("databaseName", DatabaseName));
};

template <>
struct JsonFields<QueryResultRow> {
  using T = QueryResultRow;
  // Each row is an object around the CellRow array; cells 1 and a give {"row":["1","a"]}.
  static constexpr auto kFields = std::make_tuple(TALU_F("row", Row));
};

template <>
struct JsonFields<QueryResultItem> {
  using T = QueryResultItem;
  // columns, columnTypes and data are List fields, so a set that CollectingRowSink began without
  // rows writes data as null.
  static constexpr auto kFields = std::make_tuple(
      TALU_F("columns", Columns), TALU_F("columnTypes", ColumnTypes), TALU_F("data", Data),
      TALU_F("rowsAffected", RowsAffected), TALU_F("success", Success),
      TALU_F("errorMessage", ErrorMessage), TALU_F("errorPosition", ErrorPosition),
      TALU_F("errorCode", ErrorCode), FieldOmitEmpty("truncated", &T::Truncated));
};

template <>
struct JsonFields<QueryResult> {
  using T = QueryResult;
  // resultSet comes last, and it stays a null List until AddItemToResultSet first runs.
  static constexpr auto kFields =
      std::make_tuple(TALU_F("sessionId", SessionId), TALU_F("queryId", QueryId),
                      TALU_F("executionTime", ExecutionTime), TALU_F("success", Success),
                      TALU_F("errorMessage", ErrorMessage), TALU_F("errorPosition", ErrorPosition),
                      TALU_F("errorCode", ErrorCode), TALU_F("resultSet", ResultSet));
};

template <>
struct JsonFields<TableDataSortInfo> {
  using T = TableDataSortInfo;
  static constexpr auto kFields =
      std::make_tuple(TALU_F("hasSortInfo", HasSortInfo), TALU_F("columnName", ColumnName),
                      TALU_F("sortOrder", SortOrder));
};

template <>
struct JsonFields<TableDataRow> {
  using T = TableDataRow;
  // The same {"row": [...]} shape as QueryResultRow, both built on the CellRow writer above.
  static constexpr auto kFields = std::make_tuple(TALU_F("row", Row));
};

template <>
struct JsonFields<TableData> {
  using T = TableData;
  // ColumnNames goes out under "columns", the key QueryResultItem uses, so table data and query
  // results name their columns alike.
  static constexpr auto kFields = std::make_tuple(
      TALU_F("sessionId", SessionId), TALU_F("queryId", QueryId), TALU_F("columns", ColumnNames),
      TALU_F("columnTypes", ColumnTypes), TALU_F("primaryKeys", PrimaryKeys), TALU_F("data", Data),
      TALU_F("offset", Offset), TALU_F("limit", Limit), TALU_F("totalRows", TotalRows),
      TALU_F("success", Success), TALU_F("errorMessage", ErrorMessage));
};

template <>
struct JsonFields<UpdateRowInfo> {
  using T = UpdateRowInfo;
  // Both members are Map<std::string>, so every value in pkValues and colData is written as a JSON
  // string keyed by text.
  static constexpr auto kFields =
      std::make_tuple(TALU_F("pkValues", PkValues), TALU_F("colData", ColData));
};

template <>
struct JsonFields<ColumnInfo> {
  using T = ColumnInfo;
  static constexpr auto kFields =
      std::make_tuple(TALU_F("id", Id), TALU_F("name", Name), TALU_F("type", Type),
                      TALU_F("defaultValue", DefaultValue));
};

template <>
struct JsonFields<IndexInfo> {
  using T = IndexInfo;
  // unique and primary are written as two separate booleans.
  static constexpr auto kFields =
      std::make_tuple(TALU_F("name", Name), TALU_F("columns", Columns), TALU_F("unique", Unique),
                      TALU_F("primary", Primary));
};

template <>
struct JsonFields<TableSchema> {
  using T = TableSchema;
  // primaryKeys and indexes use FieldOmitEmpty and come after success and errorMessage, so a
  // schema from an adapter that reads neither writes only the first five keys.
  static constexpr auto kFields = std::make_tuple(
      TALU_F("sessionId", SessionId), TALU_F("queryId", QueryId), TALU_F("columns", Columns),
      TALU_F("success", Success), TALU_F("errorMessage", ErrorMessage),
      FieldOmitEmpty("primaryKeys", &T::PrimaryKeys), FieldOmitEmpty("indexes", &T::Indexes));
};

// The record is spelled talu::Field because inside talu::json a plain Field names the helper that
// TALU_F calls.
template <>
struct JsonFields<talu::Field> {
  using T = talu::Field;
  static constexpr auto kFields = std::make_tuple(
      TALU_F("id", Id), TALU_F("name", Name), TALU_F("type", Type),
      FieldOmitEmpty("fkTable", &T::FkTable), FieldOmitEmpty("fkField", &T::FkField));
};

template <>
struct JsonFields<Table> {
  using T = Table;
  static constexpr auto kFields =
      std::make_tuple(TALU_F("id", Id), TALU_F("name", Name),
                      TALU_F("tableSizeBytes", TableSizeBytes), TALU_F("fields", Fields));
};

template <>
struct JsonFields<View> {
  using T = View;
  // View shares id, name and fields with Table, but writes definition where Table writes
  // tableSizeBytes.
  static constexpr auto kFields =
      std::make_tuple(TALU_F("id", Id), TALU_F("name", Name), TALU_F("definition", Definition),
                      TALU_F("fields", Fields));
};

template <>
struct JsonFields<DbKey> {
  using T = DbKey;
  static constexpr auto kFields = std::make_tuple(TALU_F("key", Key), TALU_F("keyType", KeyType));
};

template <>
struct JsonFields<DbKeyGroup> {
  using T = DbKeyGroup;
  // A key group nests its keys as objects, for example
  // {"prefix":"p","keys":[{"key":"k","keyType":"t"}]}.
  static constexpr auto kFields = std::make_tuple(TALU_F("prefix", Prefix), TALU_F("keys", Keys));
};

template <>
struct JsonFields<Database> {
  using T = Database;
  // Database nests the Table, View and DbKeyGroup tables, so one ServerInfo carries the whole tree
  // of database, table or view, and field.
  static constexpr auto kFields =
      std::make_tuple(TALU_F("id", Id), TALU_F("name", Name), TALU_F("tables", Tables),
                      TALU_F("views", Views), TALU_F("keyGroups", KeyGroups));
};

template <>
struct JsonFields<ServerInfo> {
  using T = ServerInfo;
  // ExtendedParams goes out under the shorter key exParams, not a name built from the member.
  static constexpr auto kFields =
      std::make_tuple(TALU_F("databases", Databases), TALU_F("exParams", ExtendedParams),
                      TALU_F("success", Success), TALU_F("errorMessage", ErrorMessage));
};

template <>
struct JsonFields<ObjectResult> {
  using T = ObjectResult;
  // Every value member is listed through TALU_F and none through FieldOmitEmpty, unlike the
  // foreign-key keys of Field.
  static constexpr auto kFields =
      std::make_tuple(TALU_F("sessionId", SessionId), TALU_F("queryId", QueryId),
                      TALU_F("key", Key), TALU_F("objectType", ObjectType),
                      TALU_F("objectSize", ObjectSize), TALU_F("objectTTL", ObjectTTL),
                      TALU_F("hashValue", HashValue), TALU_F("listValue", ListValue),
                      TALU_F("setValue", SetValue), TALU_F("stringValue", StringValue),
                      TALU_F("sortedSetValue", SortedSetValue), TALU_F("bitmapValue", BitmapValue),
                      TALU_F("success", Success), TALU_F("errorMessage", ErrorMessage));
};

template <>
struct JsonFields<SessionInfo> {
  using T = SessionInfo;
  static constexpr auto kFields =
      std::make_tuple(TALU_F("sessionId", SessionId), TALU_F("connectionId", ConnectionId),
                      TALU_F("sessionName", SessionName), TALU_F("databaseType", DatabaseType),
                      TALU_F("color", Color));
};

template <>
struct JsonFields<WorkspaceAction> {
  using T = WorkspaceAction;
  // data is a Map<JsonAny>, so an action carries arbitrary JSON values under its keys.
  static constexpr auto kFields =
      std::make_tuple(TALU_F("actionName", ActionName), TALU_F("data", Data));
};

template <>
struct JsonFields<WorkspaceInfo> {
  using T = WorkspaceInfo;
  static constexpr auto kFields = std::make_tuple(
      TALU_F("gitCommit", GitCommit), TALU_F("buildDate", BuildDate),
      TALU_F("configDirectory", ConfigDirectory), TALU_F("logFilePath", LogFilePath),
      TALU_F("favoriteFolders", FavoriteFolders), TALU_F("userHomeDirectory", UserHomeDirectory),
      TALU_F("versionInfo", VersionInfo), TALU_F("workspaceId", WorkspaceId),
      TALU_F("operatingSystem", OperatingSystem));
};

template <>
struct JsonFields<FileInfo> {
  using T = FileInfo;
  // modification_time is snake_case among camelCase keys; size and modification_time are int64
  // values written as JSON numbers.
  static constexpr auto kFields =
      std::make_tuple(TALU_F("name", Name), TALU_F("fullPath", FullPath), TALU_F("type", Type),
                      TALU_F("size", Size), TALU_F("modification_time", ModificationTime),
                      TALU_F("permissions", Permissions), TALU_F("isBinary", IsBinary));
};

template <>
struct JsonFields<Extension> {
  using T = Extension;
  // ExtensionPath has no entry in this table, which is what keeps it out of the JSON;
  // configuration is a map of strings.
  static constexpr auto kFields = std::make_tuple(
      TALU_F("id", Id), TALU_F("name", Name), TALU_F("description", Description),
      TALU_F("author", Author), TALU_F("version", Version), TALU_F("enabled", Enabled),
      TALU_F("api_version", APIVersion), TALU_F("configuration", Configuration));
};

#undef TALU_F

}  // namespace talu::json
