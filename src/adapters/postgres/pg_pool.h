// PgPool: the adapter's own pool of server connections. A request acquires a connection with
// its stop token (waiting, if the pool is at its maximum, until one is released or the request
// is cancelled) and gets a PgLease, which returns the connection when it ends. A lease can
// also take its connection out of the pool for good; it is then closed when the lease ends.
// Close refuses new acquisitions, closes the idle connections and waits a moment for leased
// connections to come back; one that comes back later is closed then.
//
// Owned by one PgAdapter and shared (shared_ptr) with its leases. Safe for concurrent use:
// `mutex_` guards the idle list and the counters; connections are opened and closed outside
// the lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "adapters/postgres/pg_conn.h"
#include "core/result.h"

namespace talu::pg {

class PgPool;

class PgLease {
 public:
  PgLease() = default;
  PgLease(std::shared_ptr<PgPool> pool, std::unique_ptr<PgConn> conn);
  PgLease(PgLease&&) noexcept = default;
  PgLease& operator=(PgLease&& other) noexcept;
  ~PgLease();

  PgConn& operator*() const { return *conn_; }
  PgConn* operator->() const { return conn_.get(); }

  // Takes the connection out of the pool: no later request will reuse it, and it is closed
  // when this lease ends.
  void Detach();

 private:
  void release();

  std::shared_ptr<PgPool> pool_;
  std::unique_ptr<PgConn> conn_;
  bool detached_ = false;
};

struct PgPoolStats {
  int64_t totalConns = 0;         // being opened + leased + idle
  int64_t emptyAcquireCount = 0;  // acquisitions that found no idle connection
  int64_t idleConns = 0;
  int64_t maxConns = 0;
};

class PgPool : public std::enable_shared_from_this<PgPool> {
 public:
  PgPool(std::string conninfo, int maxConns);

  // An idle connection, a new one, or (at the maximum) the next one released.
  // A new connection must be established by `deadline`, when one is given.
  Result<PgLease> Acquire(std::stop_token ctx, Deadline deadline = std::nullopt);
  PgPoolStats Stats() const;
  // Refuses new acquisitions, closes idle connections and waits for leased ones to return, at
  // most `kCloseWait`: a request that does not end at its cancellation cannot hold up the
  // close of its session; its connection is closed when its lease ends.
  void Close();
  static constexpr std::chrono::milliseconds kCloseWait{500};

  // The client library's default maximum: four connections, or one per processor if more.
  static int DefaultMaxConns();

 private:
  friend class PgLease;
  // An idle connection, or null after reserving a slot for a new one; waits at the maximum.
  Result<std::unique_ptr<PgConn>> takeIdleOrSlot(std::stop_token ctx);
  void giveBack(std::unique_ptr<PgConn> conn, bool reuse);

  const std::string conninfo_;
  const int maxConns_;

  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable_any changed_;
  std::vector<std::unique_ptr<PgConn>> idle_;
  int64_t total_ = 0;  // opening + leased + idle
  int64_t emptyAcquires_ = 0;
  bool closed_ = false;
};

}  // namespace talu::pg
