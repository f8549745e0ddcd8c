// RedisAdapter: the adapter of Redis servers. It lists the server's keys grouped by prefix
// (with the server information and on a rescan) and reads the value of one key; it runs no
// query texts and edits nothing, so the SQL operations of the contract do nothing.
//
// `client` is a small pool of hiredis contexts (absent until Connect): every request leases a
// context of its own, because a context serves one thread at a time. CloseConnection may run
// while requests are in flight; their sockets are shut down and each context is freed by the
// request that holds it once it ends.
//
// Owned by one session (or one connection test); its operations may run concurrently.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>

#include "adapters/adapter.h"

namespace talu::redis {
class RedisPool;
}  // namespace talu::redis
namespace talu::ssh {
class SshTunnel;
}  // namespace talu::ssh

namespace talu {

struct RedisAdapterOptions {
  std::chrono::milliseconds connectTimeout{10000};
  std::chrono::milliseconds commandTimeout{30000};
  // The data directory, which holds the SSH known-hosts file "known_hosts" of tunnels.
  std::string dataDirectory;
};

class RedisAdapter : public Adapter, public NoSQLAdapter {
 public:
  RedisAdapter();
  explicit RedisAdapter(RedisAdapterOptions options);
  ~RedisAdapter() override;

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
                     const std::string& sessionId, const std::string& sourceMessageId, bool refresh,
                     bool withFields = true) override;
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

  void RescanKeys(std::stop_token ctx, KeyScanResultHandler& handler, const std::string& sessionId,
                  const std::string& queryId) override;

 private:
  std::shared_ptr<redis::RedisPool> pool();

  const RedisAdapterOptions options_;
  std::mutex mu_;  // guards client and tunnel (set by Connect, cleared by CloseConnection)
  // The SSH tunnel of a tunnelled connection; the pool holds it too, for as long as it lives.
  std::shared_ptr<ssh::SshTunnel> tunnel;
  std::shared_ptr<redis::RedisPool> client;
};

}  // namespace talu
