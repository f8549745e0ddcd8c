// SqlAdapter: the Adapter contract implemented once for SQL databases.
//
// The callback-shaped operations of the contract (each reports through exactly one call of its
// handler) are written here, over a few Result-returning reads that each SQL adapter supplies:
// run the statements of a query text, read a table page, read the server information, read a
// table schema, and execute a text of statements. The adapter also supplies its SQL texts (the
// page query, how an empty cell of a new row is written, its INSERT text of new records) and
// its Connect and CloseConnection. Adding a SQL adapter means writing those and one row in the
// adapter table (adapter_factory.cpp).
//
// Thread-safety: as Adapter; the base keeps no state of its own.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "adapters/adapter.h"
#include "adapters/edit_sql.h"
#include "adapters/table_filter.h"

namespace talu {

// Why a query text failed: the text the user sees and, for a server error that names one, the
// position in the query text.
struct QueryFailure {
  std::string Message;
  int32_t Position = 0;
};
using QueryRun = std::expected<QueryResult, QueryFailure>;

class SqlAdapter : public Adapter {
 public:
  // ---- the contract, written once ----
  void RunQuery(const Query& query, QueryResultHandler& handler) final;
  void GetTableData(std::stop_token ctx, const std::string& table, const TableDataSortInfo& sort,
                    int64_t offset, int64_t limit, TableDataResultHandler& handler,
                    const std::string& sessionId, const std::string& queryId) final;
  void GetFilteredTableData(std::stop_token ctx, const std::string& table,
                            const TableDataSortInfo& sort, const std::string& filter,
                            int64_t offset, int64_t limit, TableDataResultHandler& handler,
                            const std::string& sessionId, const std::string& queryId) final;
  void GetServerInfo(std::stop_token ctx, ServerInfoResultHandler& handler,
                     const std::string& sessionId, const std::string& sourceMessageId,
                     bool refresh) final;
  void GetTableSchema(std::stop_token ctx, const std::string& table,
                      TableSchemaResultHandler& handler, const std::string& sessionId,
                      const std::string& queryId) final;
  void SaveTableChanges(std::stop_token ctx, const std::string& table,
                        const std::vector<std::string>& columns, const Rows& newRows,
                        const std::vector<UpdateRowInfo>& updated,
                        const std::vector<KeyValues>& deleted, DatabaseActionResultHandler& handler,
                        const std::string& queryId, const std::string& sourceMessageId) final;
  void AddNewRecordsToTable(std::stop_token ctx, const std::string& table,
                            const std::vector<std::string>& columns, const Rows& rows,
                            DatabaseActionResultHandler& handler, const std::string& queryId,
                            const std::string& sourceMessageId) final;
  Result<std::string> GetSaveTableChangesSQL(std::stop_token ctx, const std::string& table,
                                             const std::vector<std::string>& columns,
                                             const Rows& newRows,
                                             const std::vector<UpdateRowInfo>& updated,
                                             const std::vector<KeyValues>& deleted) final;
  Result<std::string> GetSchemaChangeSQLPreview(const std::string& table,
                                                const TableSchema& current,
                                                const TableSchema& edited) final;
  Result<std::string> ShowNewRecordsSQL(std::stop_token ctx, const std::string& table,
                                        const std::vector<std::string>& columns,
                                        const Rows& rows) final;
  // SQL databases have no single objects to read by key; the request is not answered.
  void GetObject(std::stop_token ctx, const std::string& key, ObjectResultHandler& handler,
                 const std::string& sessionId, const std::string& queryId) final {}

 protected:
  // ---- the reads of each SQL adapter ----

  // Runs every statement of the query's text, passing each result set to `rows` as it is
  // read (at most `query.MaxRows` rows per set, the set then marked truncated). Returns the
  // execution time; the base fills in the ids and the outcome. On failure what `rows` got is
  // thrown away by the caller.
  virtual QueryRun RunStatements(const Query& query, ResultRowSink& rows) = 0;
  // One page of `table` read with `pageQuery`: columns, types, rows, primary keys, and the
  // count of the rows for which `condition` holds (every row when it is empty; a condition
  // checked by CheckTableFilter, to be put in as WhereClause). With `rows`, the rows go there
  // as they are read (one set) instead of into the page.
  virtual Result<TableData> ReadTablePage(std::stop_token ctx, const std::string& table,
                                          const std::string& condition,
                                          const std::string& pageQuery, ResultRowSink* rows) = 0;
  // The databases with their tables and views, and the server's details.
  virtual Result<ServerInfo> ReadServerInfo(std::stop_token ctx) = 0;
  // The columns of `table`.
  virtual Result<TableSchema> ReadTableSchema(std::stop_token ctx, const std::string& table) = 0;
  // Runs a text of statements that returns nothing (saves and inserts), all or nothing.
  virtual Status Execute(std::stop_token ctx, const std::string& sql) = 0;

  // ---- the SQL texts of each SQL adapter ----

  // The page query of a table, of the rows for which `condition` holds (checked as above;
  // empty for every row).
  virtual std::string TablePageQuery(const std::string& table, const TableDataSortInfo& sort,
                                     const std::string& condition, int64_t offset,
                                     int64_t limit) const = 0;
  // How the database quotes, for checking row filters; none when the adapter cannot filter.
  virtual std::optional<FilterDialect> FilterSyntax() const { return std::nullopt; }
  // How an empty cell of a new row is written in the save text.
  virtual EmptyCell NewRowEmptyCell() const = 0;
  // The INSERT text of new records, or nothing when the adapter does not add records on its
  // own (the request then returns without a report, and the caller answers for it).
  virtual std::optional<std::string> NewRecordsSQL(const std::string& table,
                                                   const std::vector<std::string>& columns,
                                                   const Rows& rows) const {
    return std::nullopt;
  }
};

}  // namespace talu
