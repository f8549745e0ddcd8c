// MssqlAdapter: the adapter of SQL Server, on FreeTDS db-lib over an encrypted connection whose
// certificate is verified. It keeps a pool of server connections. Query texts typed by the user
// run on a connection taken out of the pool for that one request and closed afterwards, so
// settings, the current database and open transactions never carry over; table pages and
// server information use pooled connections.
//
// Tables of the user's default schema are named by their bare names; tables of other schemas as
// "schema.name", resolved through the listing of the last server information.
//
// It serves query texts, table pages (with a row filter) and server information, and a table's
// columns, primary key and indexes (read-only: table edits are not served); a request for a
// single object is refused as "not implemented".
//
// Owned by one session (or one connection test). Its operations may run concurrently on the
// session's tasks: `stateMutex_` guards the pool pointer and the table names, the pool guards
// itself, and every request works on connections of its own.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "adapters/sql_adapter.h"

namespace talu::mssql {
class MssqlPool;
class MssqlLease;
}  // namespace talu::mssql
namespace talu::ssh {
class SshTunnel;
}  // namespace talu::ssh

namespace talu {

class MssqlAdapter final : public SqlAdapter {
 public:
  MssqlAdapter();
  // `dataDirectory` holds the SSH known-hosts file "known_hosts" of tunnels.
  explicit MssqlAdapter(std::string dataDirectory);
  ~MssqlAdapter() override;

  Status Connect(std::stop_token ctx, const Connection& connection) override;
  Status CloseConnection() override;

 protected:
  QueryRun RunStatements(const Query& query, ResultRowSink& rows) override;
  Result<TableData> ReadTablePage(std::stop_token ctx, const std::string& table,
                                  const std::string& condition, const std::string& pageQuery,
                                  ResultRowSink* rows) override;
  Result<ServerInfo> ReadServerInfo(std::stop_token ctx, bool withFields) override;
  Result<TableSchema> ReadTableSchema(std::stop_token ctx, const std::string& table) override;
  std::string TablePageQuery(const std::string& table, const TableDataSortInfo& sort,
                             const std::string& condition, int64_t offset,
                             int64_t limit) const override;
  std::optional<FilterDialect> FilterSyntax() const override { return FilterDialect::kSqlServer; }

 private:
  Result<mssql::MssqlLease> getConnection(std::stop_token ctx);
  // The schema and name a table name from a request stands for: a name listed by the last
  // server information as "schema.name", otherwise the bare name in the default schema
  // (empty schema).
  std::pair<std::string, std::string> resolveTable(const std::string& table) const;
  Result<std::vector<std::string>> getPrimaryKeysOfTable(std::stop_token ctx,
                                                         mssql::MssqlLease& conn,
                                                         const std::string& table);

  const std::string dataDirectory_;
  mutable std::mutex stateMutex_;  // guards pool, tunnel and qualifiedTables
  std::shared_ptr<mssql::MssqlPool> pool;
  // The SSH tunnel of a tunnelled connection, closed after the pool.
  std::shared_ptr<ssh::SshTunnel> tunnel;
  std::map<std::string, std::pair<std::string, std::string>> qualifiedTables;
};

// SQL texts of the adapter (exposed for tests). `schema` empty means the default schema.
std::string MssqlTableReference(const std::string& schema, const std::string& table);
// The page query of the rows for which `condition` holds (checked by CheckTableFilter; empty for
// every row).
std::string MssqlPageQuery(const std::string& tableReference, const TableDataSortInfo& sort,
                           int64_t offset, int64_t limit, const std::string& condition = {});
std::string MssqlPrimaryKeysQuery(const std::string& schema, const std::string& table);
// A table's columns (name, type as declared, default) and the key columns of its indexes (index
// name, unique, primary key, column; the primary key's index first).
std::string MssqlColumnsQuery(const std::string& schema, const std::string& table);
std::string MssqlIndexesQuery(const std::string& schema, const std::string& table);
// The database size of sp_spaceused ("16.00 MB") in bytes with two decimals, or nothing.
std::optional<std::string> MssqlDatabaseSizeBytes(std::string_view sizeText);
extern const char* const kMssqlServerInfoQuery;

}  // namespace talu
