// SqliteAdapter: the adapter of SQLite database files. `conn` is a small pool of connections to
// the file named by the connection's initial database; every request leases its own connection
// and binds its stop token to it, so cancelling a request interrupts that request's statement
// only.
//
// Owned by one session (or one connection test). Its operations may run concurrently on the
// session's tasks; the pool is the only shared state and guards itself.
#pragma once

#include <memory>

#include "adapters/adapter.h"

namespace talu::sqlite {
class SqlitePool;
class SqliteLease;
}  // namespace talu::sqlite

namespace talu {

class SqliteAdapter : public Adapter {
 public:
  SqliteAdapter();
  ~SqliteAdapter() override;

  void AddNewRecordsToTable(std::stop_token ctx, const std::string& table,
                            const std::vector<std::string>& columns, const Rows& rows,
                            DatabaseActionResultHandler& handler, const std::string& queryId,
                            const std::string& sourceMessageId) override;
  Status CloseConnection() override;
  Status Connect(std::stop_token ctx, const Connection& connection) override;
  void GetObject(std::stop_token ctx, const std::string& key, ObjectResultHandler& handler,
                 const std::string& sessionId, const std::string& queryId) override;
  Result<std::string> GetSaveTableChangesSQL(std::stop_token ctx, const std::string& table,
                                             const std::vector<std::string>& columns,
                                             const Rows& newRows,
                                             const std::vector<UpdateRowInfo>& updated,
                                             const std::vector<KeyValues>& deleted) override;
  Result<std::string> GetSchemaChangeSQLPreview(const std::string& table,
                                                const TableSchema& current,
                                                const TableSchema& edited) override;
  void GetServerInfo(std::stop_token ctx, ServerInfoResultHandler& handler,
                     const std::string& sessionId, const std::string& sourceMessageId,
                     bool refresh) override;
  void GetTableData(std::stop_token ctx, const std::string& table, const TableDataSortInfo& sort,
                    int64_t offset, int64_t limit, TableDataResultHandler& handler,
                    const std::string& sessionId, const std::string& queryId) override;
  void GetTableSchema(std::stop_token ctx, const std::string& table,
                      TableSchemaResultHandler& handler, const std::string& sessionId,
                      const std::string& queryId) override;
  void RunQuery(const Query& query, QueryResultHandler& handler) override;
  void SaveTableChanges(std::stop_token ctx, const std::string& table,
                        const std::vector<std::string>& columns, const Rows& newRows,
                        const std::vector<UpdateRowInfo>& updated,
                        const std::vector<KeyValues>& deleted, DatabaseActionResultHandler& handler,
                        const std::string& queryId, const std::string& sourceMessageId) override;
  Result<std::string> ShowNewRecordsSQL(std::stop_token ctx, const std::string& table,
                                        const std::vector<std::string>& columns,
                                        const Rows& rows) override;

 private:
  Result<sqlite::SqliteLease> acquire(std::stop_token ctx);

  // Set by Connect before any request runs; read-only afterwards.
  std::shared_ptr<sqlite::SqlitePool> conn;
};

// The page query of a table: "SELECT * FROM "t" ", the optional " ORDER BY "c" ASC |DESC ",
// and " LIMIT n OFFSET m" unless the limit is -1.
std::string SqliteTablePageQuery(const std::string& table, const TableDataSortInfo& sort,
                                 int64_t offset, int64_t limit);

}  // namespace talu
