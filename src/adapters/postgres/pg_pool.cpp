/*
 * Lends server connections under a cap. Acquire takes an idle connection or reserves a slot under
 * the mutex, then opens a new connection outside it. A PgLease hands its connection back through
 * giveBack. `total_` counts reserved, leased and idle connections, so each path that drops one
 * lowers it and wakes waiters.
 */
#include "adapters/postgres/pg_pool.h"

#include <algorithm>
#include <thread>

namespace talu::pg {

PgLease::PgLease(std::shared_ptr<PgPool> pool, std::unique_ptr<PgConn> conn)
    : pool_(std::move(pool)), conn_(std::move(conn)) {}

// Releases this lease's own connection before taking over the other's, so that its slot is not
// leaked; the moved-from lease is left empty.
PgLease& PgLease::operator=(PgLease&& other) noexcept {
  if (this != &other) {
    release();
    pool_ = std::move(other.pool_);
    conn_ = std::move(other.conn_);
    detached_ = other.detached_;
  }
  return *this;
}

PgLease::~PgLease() {
  release();
}

void PgLease::Detach() {
  detached_ = true;
}

void PgLease::release() {
  if (!pool_ || !conn_) return;
  // Only an undetached, unbroken and idle connection is kept; any other is closed and its slot
  // freed.
  bool reuse = !detached_ && !conn_->Broken() && conn_->Idle();
  pool_->giveBack(std::move(conn_), reuse);
  pool_.reset();
}

PgPool::PgPool(std::string conninfo, int maxConns)
    : conninfo_(std::move(conninfo)), maxConns_(std::max(1, maxConns)) {}

int PgPool::DefaultMaxConns() {
  return std::max(4, static_cast<int>(std::thread::hardware_concurrency()));
}

Result<PgLease> PgPool::Acquire(std::stop_token ctx, Deadline deadline) {
  for (;;) {
    auto idle = takeIdleOrSlot(ctx);
    if (!idle) return std::unexpected(idle.error());
    // Null means a slot was reserved; if the open below fails, that slot must be returned.
    if (!*idle) break;  // a slot for a new connection was reserved
    // The server may have closed an idle connection meanwhile; such a one is dropped.
    if ((*idle)->StillUsable()) return PgLease(shared_from_this(), std::move(*idle));
    giveBack(std::move(*idle), false);
  }
  auto conn = PgConn::Open(conninfo_, ctx, deadline);
  if (!conn) {
    std::lock_guard lock(mutex_);
    --total_;
    changed_.notify_all();
    return std::unexpected(conn.error());
  }
  return PgLease(shared_from_this(), std::move(*conn));
}

Result<std::unique_ptr<PgConn>> PgPool::takeIdleOrSlot(std::stop_token ctx) {
  std::unique_lock lock(mutex_);
  bool waited = false;
  for (;;) {
    if (closed_) return Fail("closed pool");
    if (!idle_.empty()) {
      auto conn = std::move(idle_.back());
      idle_.pop_back();
      return conn;
    }
    if (!waited) ++emptyAcquires_;
    if (total_ < maxConns_) {
      ++total_;  // the slot of the connection about to be opened
      return nullptr;
    }
    waited = true;
    // Cancellation is checked after the wait, even if a connection became free at the same moment.
    changed_.wait(lock, ctx, [&] { return closed_ || !idle_.empty() || total_ < maxConns_; });
    if (ctx.stop_requested()) return Fail(Error(std::string(kContextCanceled)));
  }
}

void PgPool::giveBack(std::unique_ptr<PgConn> conn, bool reuse) {
  std::unique_ptr<PgConn> toClose;
  {
    std::lock_guard lock(mutex_);
    if (reuse && !closed_) {
      idle_.push_back(std::move(conn));
    } else {
      toClose = std::move(conn);
      --total_;
    }
    changed_.notify_all();
  }
  // toClose ends here, outside the lock: closing talks to the server.
}

PgPoolStats PgPool::Stats() const {
  std::lock_guard lock(mutex_);
  return {total_, emptyAcquires_, static_cast<int64_t>(idle_.size()), maxConns_};
}

void PgPool::Close() {
  std::vector<std::unique_ptr<PgConn>> idle;
  {
    std::unique_lock lock(mutex_);
    closed_ = true;
    idle.swap(idle_);
    // Leased connections keep their slots until their leases end, and the wait below counts those
    // down.
    total_ -= static_cast<int64_t>(idle.size());
    changed_.notify_all();
  }
  idle.clear();
  std::unique_lock lock(mutex_);
  // A lease ending after this wait still goes through giveBack, which closes the connection
  // because `closed_` forbids reuse.
  changed_.wait_for(lock, kCloseWait, [&] { return total_ == 0; });
}

}  // namespace talu::pg
