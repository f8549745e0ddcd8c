// MssqlPool: the SQL Server adapter's pool of server connections. A request acquires a
// connection with its stop token (waiting, at the maximum, until one comes back or the request
// is cancelled) and gets an MssqlLease, which gives it back when it ends. A connection that is
// broken, or whose batch was not read to its end, is closed instead of reused; a lease can
// also take its connection out of the pool for good. Close refuses new acquisitions and closes
// the idle connections; leased ones are closed when they come back.
//
// Owned by one MssqlAdapter and shared (shared_ptr) with its leases. Safe for concurrent use:
// `mutex_` guards the idle list and the counters; connections are opened and closed outside
// the lock.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

#include "adapters/mssql/tds_conn.h"
#include "core/result.h"

namespace talu::mssql {

class MssqlPool;

class MssqlLease {
 public:
  MssqlLease() = default;
  MssqlLease(std::shared_ptr<MssqlPool> pool, std::unique_ptr<TdsConn> conn);
  MssqlLease(MssqlLease&&) noexcept = default;
  MssqlLease& operator=(MssqlLease&&) noexcept = delete;
  ~MssqlLease();

  TdsConn& operator*() const { return *conn_; }
  TdsConn* operator->() const { return conn_.get(); }
  // No later request will reuse this connection; it is closed when the lease ends.
  void Detach() { detached_ = true; }

 private:
  std::shared_ptr<MssqlPool> pool_;
  std::unique_ptr<TdsConn> conn_;
  bool detached_ = false;
};

class MssqlPool : public std::enable_shared_from_this<MssqlPool> {
 public:
  MssqlPool(std::shared_ptr<TdsSection> section, TdsLogin login, int maxConns);

  Result<MssqlLease> Acquire(std::stop_token ctx);
  // Adds an already open connection to the idle list (the one Connect opened to ping).
  void AddIdle(std::unique_ptr<TdsConn> conn);
  Result<std::unique_ptr<TdsConn>> OpenOne();
  void Close();

 private:
  friend class MssqlLease;
  void giveBack(std::unique_ptr<TdsConn> conn, bool reuse);

  const std::shared_ptr<TdsSection> section_;
  const TdsLogin login_;
  const int maxConns_;

  std::mutex mutex_;  // guards everything below
  std::condition_variable_any changed_;
  std::vector<std::unique_ptr<TdsConn>> idle_;
  int total_ = 0;  // opening + leased + idle
  bool closed_ = false;
};

}  // namespace talu::mssql
