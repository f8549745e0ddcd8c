// SqliteAdapter: the adapter of SQLite database files. `conn` is a small pool of connections to
// the file named by the connection's initial database; every request leases its own connection
// and binds its stop token to it, so cancelling a request interrupts that request's statement
// only.
//
// Owned by one session (or one connection test). Its operations may run concurrently on the
// session's tasks; the pool is the only shared state and guards itself.
#pragma once

#include <memory>

#include "adapters/sql_adapter.h"

namespace talu::sqlite {
class SqlitePool;
class SqliteLease;
}  // namespace talu::sqlite

namespace talu {

class SqliteAdapter final : public SqlAdapter {
 public:
  SqliteAdapter();
  ~SqliteAdapter() override;

  Status Connect(std::stop_token ctx, const Connection& connection) override;
  Status CloseConnection() override;

 protected:
  QueryRun RunStatements(const Query& query, ResultRowSink& rows) override;
  Result<TableData> ReadTablePage(std::stop_token ctx, const std::string& table,
                                  const std::string& condition, const std::string& pageQuery,
                                  ResultRowSink* rows) override;
  Result<ServerInfo> ReadServerInfo(std::stop_token ctx, bool withFields) override;
  Result<TableSchema> ReadTableSchema(std::stop_token ctx, const std::string& table) override;
  Status Execute(std::stop_token ctx, const std::string& sql) override;
  std::string TablePageQuery(const std::string& table, const TableDataSortInfo& sort,
                             const std::string& condition, int64_t offset,
                             int64_t limit) const override;
  std::optional<FilterDialect> FilterSyntax() const override { return FilterDialect::kSqlite; }
  EmptyCell NewRowEmptyCell() const override { return EmptyCell::kNull; }

 private:
  Result<sqlite::SqliteLease> acquire(std::stop_token ctx);

  // Set by Connect before any request runs; read-only afterwards.
  std::shared_ptr<sqlite::SqlitePool> conn;
};

// The page query of a table: "SELECT * FROM "t" ", the filter's " WHERE (<condition>) " when
// there is a condition, the optional " ORDER BY "c" ASC |DESC ", and " LIMIT n OFFSET m"
// unless the limit is -1.
std::string SqliteTablePageQuery(const std::string& table, const TableDataSortInfo& sort,
                                 int64_t offset, int64_t limit, const std::string& condition = {});

}  // namespace talu
