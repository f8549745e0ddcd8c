// PgAdapter: the adapter of PostgreSQL servers, reached directly or through an SSH tunnel.
// It keeps a pool of server connections of its own. Queries typed by the user run with the
// simple query protocol on a connection taken out of the pool for that one request and closed
// afterwards, so settings, temporary tables and open transactions never carry over; table
// pages, schemas, server information and saves use pooled connections.
//
// Owned by one session (or one connection test). Its operations may run concurrently on the
// session's tasks: `stateMutex_` guards the pool and tunnel pointers, the pool guards itself,
// and every request works on connections of its own.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "adapters/sql_adapter.h"

namespace talu::pg {
class PgPool;
class PgLease;
}  // namespace talu::pg
namespace talu::ssh {
class SshTunnel;
}  // namespace talu::ssh

namespace talu {

struct PgAdapterOptions {
  // The data directory, which holds the SSH known-hosts file "known_hosts".
  std::string dataDirectory;
};

class PgAdapter final : public SqlAdapter {
 public:
  explicit PgAdapter(PgAdapterOptions options = {});
  ~PgAdapter() override;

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
  std::optional<FilterDialect> FilterSyntax() const override { return FilterDialect::kPostgres; }
  EmptyCell NewRowEmptyCell() const override { return EmptyCell::kDefault; }
  // Tables of schemas other than "public" are named "schema.table".
  sql_quote::TableNames TableNaming() const override {
    return sql_quote::TableNames::kSchemaQualified;
  }
  std::optional<std::string> NewRecordsSQL(const std::string& table,
                                           const std::vector<std::string>& columns,
                                           const Rows& rows) const override;

 private:
  Result<pg::PgLease> getConnection(std::stop_token ctx);
  Result<std::vector<std::string>> getPrimaryKeysOfTable(std::stop_token ctx, pg::PgLease& conn,
                                                         const std::string& table);
  // The indexes of `table` with their key columns, the primary key's first.
  Result<std::vector<IndexInfo>> readIndexes(std::stop_token ctx, pg::PgLease& conn,
                                             const std::string& table);
  Status openTunnel(const Connection& connection);
  // Server details into `exParams`, on the request's connection (holding a second one could
  // deadlock at the pool's maximum).
  void addServerStats(std::stop_token ctx, pg::PgLease& conn, ServerInfo& info);
  // The columns of the listed tables, with their foreign keys, into `db`.
  void readFields(std::stop_token ctx, pg::PgLease& conn, Database& db);

  const PgAdapterOptions options_;

  mutable std::mutex stateMutex_;  // guards pool, connectionString, initialDatabase, tunnel
  std::shared_ptr<pg::PgPool> pool;
  std::string connectionString;
  std::string initialDatabase;
  std::unique_ptr<ssh::SshTunnel> tunnel;
};

// The page query of a table: "SELECT * FROM "t" " (or "s"."t" for "s.t"), the filter's
// " WHERE (<condition>) " when there is a condition, the optional " ORDER BY "c" ASC |DESC ", and
// " LIMIT n OFFSET m" unless the limit is -1. Without a sort, the rows are ordered by the columns
// of `defaultOrder` (the primary key, or "ctid") when it is not empty.
std::string PgTablePageQuery(const std::string& table, const TableDataSortInfo& sort,
                             int64_t offset, int64_t limit,
                             const std::vector<std::string>& defaultOrder = {},
                             const std::string& condition = {});
// The page query of a table without a sort, with a slot for the order that ReadTablePage fills
// with the table's key (or "ctid") once it has looked it up.
std::string PgUnsortedPageQuery(const std::string& table, int64_t offset, int64_t limit,
                                const std::string& condition = {});

}  // namespace talu
