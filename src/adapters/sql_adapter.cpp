/*
 * Implements the request methods shared by SQL databases. Each method asks a database-specific
 * step (RunStatements, ReadTablePage, ReadServerInfo, ReadTableSchema, NewRecordsSQL, Execute) to
 * do the work, copies the session and query ids into the result and answers through the handler
 * the caller passed. Rows either stream to a sink the handler opens or are collected into the
 * result, and a streamed result is handed back together with its sink. features_ decides whether
 * table edits and schema previews are offered and whether GetObject refuses.
 */
#include "adapters/sql_adapter.h"

#include "adapters/schema_change_sql.h"
#include "core/log.h"

namespace talu {
namespace {

constexpr const char* kSaveAction = "SaveTableChanges";
constexpr const char* kAddRecordsAction = "AddNewRecordsToTable";

// Reports `done` through `handler` as the outcome of the action `type`.
void ReportAction(DatabaseActionResultHandler& handler, const char* type, const Status& done,
                  const std::string& queryId, const std::string& sourceMessageId) {
  // Failures are both logged and reported, so each action's outcome reaches the handler either
  // way.
  if (!done) LOG_ERROR("{}", done.error().Message());
  handler.OnActionResult(type, done, sourceMessageId, queryId);
}

}  // namespace

void SqlAdapter::RunQuery(const Query& query, QueryResultHandler& handler) {
  // Rows go straight to the handler's sink when it offers one, else they are collected.
  std::unique_ptr<ResultRowSink> stream = handler.OpenRowSink(query);
  CollectingRowSink collected;
  // The collecting sink lives on this stack frame and is used only when the handler opened no
  // stream.
  QueryRun run = RunStatements(query, stream ? *stream : static_cast<ResultRowSink&>(collected));
  QueryResult result;
  if (run) {
    result = std::move(*run);
    result.Success = true;
    // A streamed run leaves ResultSet empty because its rows already went to the sink.
    if (!stream) result.ResultSet = collected.Take();
  } else {
    // The failure's position is carried into the result along with its message.
    result.ErrorMessage = std::move(run.error().Message);
    result.ErrorPosition = run.error().Position;
  }
  result.SessionId = query.SessionId;
  result.QueryId = query.Id;
  if (stream) {
    handler.OnStreamedQueryResult(query.Id, std::move(result), std::move(stream));
  } else {
    handler.OnQueryResult(query.Id, std::move(result));
  }
}

void SqlAdapter::GetTableData(std::stop_token ctx, const std::string& table,
                              const TableDataSortInfo& sort, int64_t offset, int64_t limit,
                              TableDataResultHandler& handler, const std::string& sessionId,
                              const std::string& queryId) {
  // An empty filter makes this the unfiltered case of GetFilteredTableData.
  GetFilteredTableData(std::move(ctx), table, sort, {}, offset, limit, handler, sessionId, queryId);
}

void SqlAdapter::GetFilteredTableData(std::stop_token ctx, const std::string& table,
                                      const TableDataSortInfo& sort, const std::string& filter,
                                      int64_t offset, int64_t limit,
                                      TableDataResultHandler& handler, const std::string& sessionId,
                                      const std::string& queryId) {
  Result<std::string> condition = std::string();
  // A filter of whitespace only counts as none and leaves the condition empty. Any other filter is
  // checked against the database's filter dialect, and a database without one refuses it.
  if (filter.find_first_not_of(" \t\r\n\f\v") != std::string::npos) {
    auto dialect = FilterSyntax();
    condition = dialect ? CheckTableFilter(filter, *dialect)
                        : Fail("This database cannot filter table rows");
  }
  // A refused filter is answered before any sink is opened or any query is run.
  if (!condition) {
    TableData refused;
    refused.ErrorMessage = condition.error().Message();
    refused.SessionId = sessionId;
    refused.QueryId = queryId;
    handler.OnTableDataResult(std::move(refused));
    return;
  }
  std::unique_ptr<ResultRowSink> stream = handler.OpenTableRowSink(sessionId, queryId);
  // The sink is null when the handler does not stream. The same condition goes both to
  // ReadTablePage and into the page query.
  auto page = ReadTablePage(ctx, table, *condition,
                            TablePageQuery(table, sort, *condition, offset, limit), stream.get());
  TableData data;
  if (page) {
    data = std::move(*page);
    // Offset and limit are echoed back only on success.
    data.Offset = offset;
    data.Limit = limit;
    data.Success = true;
  } else {
    LOG_ERROR("{}", page.error().Message());
    data.ErrorMessage = page.error().Message();
  }
  data.SessionId = sessionId;
  data.QueryId = queryId;
  if (stream) {
    handler.OnStreamedTableData(std::move(data), std::move(stream));
  } else {
    handler.OnTableDataResult(std::move(data));
  }
}

void SqlAdapter::GetServerInfo(std::stop_token ctx, ServerInfoResultHandler& handler,
                               const std::string& sessionId, const std::string& sourceMessageId,
                               bool, bool withFields) {
  // The unnamed flag is not used; only withFields reaches ReadServerInfo.
  auto info = ReadServerInfo(ctx, withFields);
  if (!info) {
    LOG_ERROR("{}", info.error().Message());
    ServerInfo failed;
    failed.ErrorMessage = info.error().Message();
    // The session and message ids travel as arguments, not inside the failed result.
    handler.OnServerInfoResult(std::move(failed), sessionId, sourceMessageId);
    return;
  }
  info->Success = true;
  handler.OnServerInfoResult(std::move(*info), sessionId, sourceMessageId);
}

void SqlAdapter::GetTableSchema(std::stop_token ctx, const std::string& table,
                                TableSchemaResultHandler& handler, const std::string& sessionId,
                                const std::string& queryId) {
  // Without the feature the base read refuses, so the request is still answered.
  auto read = ReadTableSchema(ctx, table);
  TableSchema schema;
  if (read) {
    schema = std::move(*read);
    schema.Success = true;
  } else {
    schema.ErrorMessage = read.error().Message();
  }
  schema.SessionId = sessionId;
  schema.QueryId = queryId;
  handler.OnTableSchemaResult(std::move(schema));
}

Result<std::string> SqlAdapter::GetSaveTableChangesSQL(std::stop_token, const std::string& table,
                                                       const std::vector<std::string>& columns,
                                                       const Rows& newRows,
                                                       const std::vector<UpdateRowInfo>& updated,
                                                       const std::vector<KeyValues>& deleted) {
  // Without table edits the preview is empty text rather than a failure.
  if (!features_.tableEdits) return std::string();
  return genericGetTableChangesSQL(table, columns, newRows, NewRowEmptyCell(), updated, deleted,
                                   TableNaming());
}

void SqlAdapter::SaveTableChanges(std::stop_token ctx, const std::string& table,
                                  const std::vector<std::string>& columns, const Rows& newRows,
                                  const std::vector<UpdateRowInfo>& updated,
                                  const std::vector<KeyValues>& deleted,
                                  DatabaseActionResultHandler& handler, const std::string& queryId,
                                  const std::string& sourceMessageId) {
  if (!features_.tableEdits) {
    // The refusal still goes through ReportAction, so it is logged and answered like a failed
    // execution.
    ReportAction(handler, kSaveAction, Fail("table edits are not supported for this database"),
                 queryId, sourceMessageId);
    return;
  }
  std::string sql = genericGetTableChangesSQL(table, columns, newRows, NewRowEmptyCell(), updated,
                                              deleted, TableNaming());
  // The statement text is logged before it runs.
  LOG_INFO("{}", sql);
  ReportAction(handler, kSaveAction, Execute(ctx, sql), queryId, sourceMessageId);
}

Result<std::string> SqlAdapter::ShowNewRecordsSQL(std::stop_token, const std::string& table,
                                                  const std::vector<std::string>& columns,
                                                  const Rows& rows) {
  // Any failure to build the text yields empty text instead of an error.
  return NewRecordsSQL(table, columns, rows).value_or(std::string());
}

void SqlAdapter::AddNewRecordsToTable(std::stop_token ctx, const std::string& table,
                                      const std::vector<std::string>& columns, const Rows& rows,
                                      DatabaseActionResultHandler& handler,
                                      const std::string& queryId,
                                      const std::string& sourceMessageId) {
  auto sql = NewRecordsSQL(table, columns, rows);
  // When the text cannot be built, the method returns without calling the handler.
  if (!sql) return;
  LOG_INFO("{}", *sql);
  ReportAction(handler, kAddRecordsAction, Execute(ctx, *sql), queryId, sourceMessageId);
}

Result<std::string> SqlAdapter::GetSchemaChangeSQLPreview(const std::string& table,
                                                          const TableSchema& current,
                                                          const TableSchema& edited) {
  if (!features_.tableEdits) return std::string();
  return genericGetSchemaChangeSQLPreview(table, current, edited, TableNaming());
}

void SqlAdapter::GetObject(std::stop_token, const std::string& key, ObjectResultHandler& handler,
                           const std::string& sessionId, const std::string& queryId) {
  // With no refusal text set, no result is sent for the request.
  if (features_.objectRefusal.empty()) return;
  ObjectResult refused;
  refused.Key = key;
  refused.SessionId = sessionId;
  refused.QueryId = queryId;
  refused.ErrorMessage = std::string(features_.objectRefusal);
  handler.OnObjectResult(std::move(refused));
}

Result<TableSchema> SqlAdapter::ReadTableSchema(std::stop_token, const std::string&) {
  return Fail("reading a table's schema is not supported for this database");
}

Status SqlAdapter::Execute(std::stop_token, const std::string&) {
  // The base step fails with the same text as the refusal in SaveTableChanges.
  return Fail("table edits are not supported for this database");
}

}  // namespace talu
