// The contract every database adapter fulfils. A session owns one adapter; the workspace calls
// Connect once and then the other operations, each asynchronous one on a background task of
// its own. Asynchronous operations report through exactly one call of their result handler, on
// the calling task; operations an adapter does not support return at once without a call.
//
// The stop token is the request's cancellation context: SQL adapters observe it in every
// database call of the request. An adapter is used by one session; the handle or pool inside
// it is safe for that session's concurrent requests.
#pragma once

#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "core/records.h"
#include "core/result.h"

namespace talu {

using Rows = std::vector<std::vector<std::string>>;
using KeyValues = std::map<std::string, std::string>;

class Adapter {
 public:
  virtual ~Adapter() = default;

  // Inserts new rows and reports the outcome through `handler` with the action type
  // "AddNewRecordsToTable".
  virtual void AddNewRecordsToTable(std::stop_token ctx, const std::string& table,
                                    const std::vector<std::string>& columns, const Rows& rows,
                                    DatabaseActionResultHandler& handler,
                                    const std::string& queryId,
                                    const std::string& sourceMessageId) = 0;
  virtual Status CloseConnection() = 0;
  virtual Status Connect(std::stop_token ctx, const Connection& connection) = 0;
  virtual void GetObject(std::stop_token ctx, const std::string& key, ObjectResultHandler& handler,
                         const std::string& sessionId, const std::string& queryId) = 0;
  virtual Result<std::string> GetSaveTableChangesSQL(std::stop_token ctx, const std::string& table,
                                                     const std::vector<std::string>& columns,
                                                     const Rows& newRows,
                                                     const std::vector<UpdateRowInfo>& updated,
                                                     const std::vector<KeyValues>& deleted) = 0;
  virtual Result<std::string> GetSchemaChangeSQLPreview(const std::string& table,
                                                        const TableSchema& current,
                                                        const TableSchema& edited) = 0;
  // With `withFields` false, an adapter may leave the tables' and views' `Fields` unset (null):
  // the listing alone, for callers that do not show columns.
  virtual void GetServerInfo(std::stop_token ctx, ServerInfoResultHandler& handler,
                             const std::string& sessionId, const std::string& sourceMessageId,
                             bool refresh, bool withFields = true) = 0;
  virtual void GetTableData(std::stop_token ctx, const std::string& table,
                            const TableDataSortInfo& sort, int64_t offset, int64_t limit,
                            TableDataResultHandler& handler, const std::string& sessionId,
                            const std::string& queryId) = 0;
  // GetTableData with only the rows for which `filter`, an SQL condition the user typed,
  // holds; a blank filter keeps every row. `TotalRows` counts the rows that pass. An adapter
  // that cannot filter answers a non-blank filter with a failed page.
  virtual void GetFilteredTableData(std::stop_token ctx, const std::string& table,
                                    const TableDataSortInfo& sort, const std::string& filter,
                                    int64_t offset, int64_t limit, TableDataResultHandler& handler,
                                    const std::string& sessionId, const std::string& queryId) {
    if (filter.find_first_not_of(" \t\r\n\f\v") == std::string::npos) {
      GetTableData(ctx, table, sort, offset, limit, handler, sessionId, queryId);
      return;
    }
    TableData failed;
    failed.SessionId = sessionId;
    failed.QueryId = queryId;
    failed.ErrorMessage = "This database cannot filter table rows";
    handler.OnTableDataResult(std::move(failed));
  }
  virtual void GetTableSchema(std::stop_token ctx, const std::string& table,
                              TableSchemaResultHandler& handler, const std::string& sessionId,
                              const std::string& queryId) = 0;
  virtual void RunQuery(const Query& query, QueryResultHandler& handler) = 0;
  virtual void SaveTableChanges(std::stop_token ctx, const std::string& table,
                                const std::vector<std::string>& columns, const Rows& newRows,
                                const std::vector<UpdateRowInfo>& updated,
                                const std::vector<KeyValues>& deleted,
                                DatabaseActionResultHandler& handler, const std::string& queryId,
                                const std::string& sourceMessageId) = 0;
  virtual Result<std::string> ShowNewRecordsSQL(std::stop_token ctx, const std::string& table,
                                                const std::vector<std::string>& columns,
                                                const Rows& rows) = 0;
};

// How a key scan ended: a failed scan is reported as a failure, never as an empty listing,
// and a listing cut at its limit says so.
struct KeyScanStatus {
  bool Success = true;
  std::string ErrorMessage;
  bool Truncated = false;
};

// The result of a key rescan: the key groups with how the scan ended.
class KeyScanResultHandler {
 public:
  virtual ~KeyScanResultHandler() = default;
  virtual void OnServerKeysResult(List<DbKeyGroup> groups, const std::string& sessionId,
                                  const std::string& queryId, const KeyScanStatus& status) = 0;
};

// Key-value servers: the key scan.
class NoSQLAdapter {
 public:
  virtual ~NoSQLAdapter() = default;
  virtual void RescanKeys(std::stop_token ctx, KeyScanResultHandler& handler,
                          const std::string& sessionId, const std::string& queryId) = 0;
};

// A fresh adapter for a connection's `database_type`, or "unknown database type".
Result<std::shared_ptr<Adapter>> NewAdapter(const std::string& databaseType);
// The same, for adapters that keep files of their own in the data directory (a PostgreSQL
// session's SSH tunnel records host keys in "known_hosts" there). Without it such an adapter
// refuses to open a tunnel.
Result<std::shared_ptr<Adapter>> NewAdapter(const std::string& databaseType,
                                            const std::string& dataDirectory);

}  // namespace talu
