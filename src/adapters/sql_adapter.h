// SqlAdapter: the Adapter contract implemented once for SQL databases.
//
// The callback-shaped operations of the contract (each reports through exactly one call of its
// handler) are written here, over a few Result-returning reads that each SQL adapter supplies:
// run the statements of a query text, read a table page, read the server information, read a
// table schema, and execute a text of statements. The adapter also supplies its SQL texts (the
// page query, how an empty cell of a new row is written, its INSERT text of new records) and
// its Connect and CloseConnection. Adding a SQL adapter means writing those, saying what it
// serves (SqlAdapterFeatures) and one row in the adapter table (adapter_factory.cpp).
//
// Thread-safety: as Adapter; the base keeps no state of its own beyond its features.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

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

// The text of a query that failed because it was cancelled.
inline constexpr std::string_view kQueryCanceledMessage =
    "Context canceled, connection to database was lost";

// Milliseconds from `start` to now, for execution times.
inline int64_t MillisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// What a SQL adapter serves beyond query texts, table pages and server information. A request
// it does not serve returns at once without an answer, and a SQL text it does not write is
// empty.
struct SqlAdapterFeatures {
  // Saving table changes, their SQL text and the schema change preview (Execute,
  // NewRowEmptyCell and NewRecordsSQL).
  bool tableEdits = true;
  // Reading a table's schema (ReadTableSchema).
  bool tableSchemas = true;
  // When not empty, a request for a single object by key is answered as failed with this text.
  std::string_view objectRefusal;
};

class SqlAdapter : public Adapter {
 public:
  explicit SqlAdapter(SqlAdapterFeatures features = {}) : features_(features) {}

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
                     const std::string& sessionId, const std::string& sourceMessageId, bool refresh,
                     bool withFields = true) final;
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
  // SQL databases have no single objects to read by key: the request is refused when the
  // features say so, otherwise not answered.
  void GetObject(std::stop_token ctx, const std::string& key, ObjectResultHandler& handler,
                 const std::string& sessionId, const std::string& queryId) final;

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
  // The databases with their tables and views, and the server's details; the columns of each
  // table and view when `withFields` (an adapter for which they cost nothing extra may always
  // fill them).
  virtual Result<ServerInfo> ReadServerInfo(std::stop_token ctx, bool withFields) = 0;
  // The columns of `table`. Only called with the `tableSchemas` feature.
  virtual Result<TableSchema> ReadTableSchema(std::stop_token ctx, const std::string& table);
  // Runs a text of statements that returns nothing (saves and inserts), all or nothing. Only
  // called with the `tableEdits` feature.
  virtual Status Execute(std::stop_token ctx, const std::string& sql);

  // ---- the SQL texts of each SQL adapter ----

  // The page query of a table, of the rows for which `condition` holds (checked as above;
  // empty for every row).
  virtual std::string TablePageQuery(const std::string& table, const TableDataSortInfo& sort,
                                     const std::string& condition, int64_t offset,
                                     int64_t limit) const = 0;
  // How the database quotes, for checking row filters; none when the adapter cannot filter.
  virtual std::optional<FilterDialect> FilterSyntax() const { return std::nullopt; }
  // How an empty cell of a new row is written in the save text.
  virtual EmptyCell NewRowEmptyCell() const { return EmptyCell::kNull; }
  // How the table names of requests are read in the save and schema-change texts.
  virtual sql_quote::TableNames TableNaming() const { return sql_quote::TableNames::kPlain; }
  // The INSERT text of new records, or nothing when the adapter does not add records on its
  // own (the request then returns without a report, and the caller answers for it).
  virtual std::optional<std::string> NewRecordsSQL(const std::string& table,
                                                   const std::vector<std::string>& columns,
                                                   const Rows& rows) const {
    return std::nullopt;
  }

 private:
  const SqlAdapterFeatures features_;
};

}  // namespace talu
