/*
 * Hands out pooled TDS connections as leases. While the count is under the maximum it opens a new
 * one; otherwise it waits on `changed_` until a connection comes back, the pool closes or the stop
 * token fires. `total_` is reserved under the mutex before OpenOne runs outside it, and a failed
 * open gives the slot back. A lease's destructor returns its connection through giveBack, which
 * keeps it idle only when it is reusable and the pool is still open.
 */
#include "adapters/mssql/mssql_pool.h"

namespace talu::mssql {

MssqlLease::MssqlLease(std::shared_ptr<MssqlPool> pool, std::unique_ptr<TdsConn> conn)
    : pool_(std::move(pool)), conn_(std::move(conn)) {}

MssqlLease::~MssqlLease() {
  if (pool_ && conn_) {
    // A connection is reused only if the lease did not detach it, it is not broken, and its last
    // batch was read to the end.
    bool reuse = !detached_ && !conn_->Broken() && conn_->Idle();
    pool_->giveBack(std::move(conn_), reuse);
  }
}

MssqlPool::MssqlPool(std::shared_ptr<TdsSection> section, TdsLogin login, int maxConns)
    : section_(std::move(section)), login_(std::move(login)), maxConns_(maxConns) {}

Result<std::unique_ptr<TdsConn>> MssqlPool::OpenOne() {
  return TdsConn::Open(*section_, login_);
}

void MssqlPool::AddIdle(std::unique_ptr<TdsConn> conn) {
  std::lock_guard lock(mutex_);
  ++total_;
  idle_.push_back(std::move(conn));
}

Result<MssqlLease> MssqlPool::Acquire(std::stop_token ctx) {
  {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (closed_) return Fail("sql: database is closed");
      if (!idle_.empty()) {
        auto conn = std::move(idle_.back());
        idle_.pop_back();
        return MssqlLease(shared_from_this(), std::move(conn));
      }
      // Nothing is idle but there is room, so leave the loop to reserve a slot and open a new
      // connection.
      if (total_ < maxConns_) break;
      // The predicate also wakes when a slot frees up (`total_ < maxConns_`), so a waiter can open
      // its own connection after another's open failed.
      if (!changed_.wait(lock, ctx,
                         [&] { return closed_ || !idle_.empty() || total_ < maxConns_; })) {
        return Fail("context canceled");
      }
    }
    // Counting the slot before unlocking keeps concurrent callers from opening more than
    // `maxConns_` between them.
    ++total_;
  }
  auto opened = OpenOne();
  if (!opened) {
    std::lock_guard lock(mutex_);
    --total_;
    changed_.notify_all();
    return std::unexpected(opened.error());
  }
  return MssqlLease(shared_from_this(), std::move(*opened));
}

void MssqlPool::giveBack(std::unique_ptr<TdsConn> conn, bool reuse) {
  {
    std::lock_guard lock(mutex_);
    if (reuse && !closed_) {
      idle_.push_back(std::move(conn));
      changed_.notify_all();
      return;
    }
    --total_;
    changed_.notify_all();
  }
  conn.reset();  // closed outside the lock
}

void MssqlPool::Close() {
  std::vector<std::unique_ptr<TdsConn>> closing;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    closing.swap(idle_);
    // Only idle connections are subtracted and closed, when `closing` leaves scope after the lock
    // is released; leased ones stay counted until giveBack drops them.
    total_ -= static_cast<int>(closing.size());
    changed_.notify_all();
  }
}

}  // namespace talu::mssql
