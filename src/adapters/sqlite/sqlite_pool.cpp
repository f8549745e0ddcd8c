#include "adapters/sqlite/sqlite_pool.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>

namespace talu::sqlite {

namespace {

// How long a statement waits for another connection's lock before it fails with "database is
// locked", and how often it checks its request's stop token meanwhile.
constexpr int kBusyTimeoutMs = 5000;
constexpr int kBusyStepMs = 5;
// Virtual machine steps between two looks at the stop token.
constexpr int kProgressSteps = 1000;

int onBusy(void* arg, int count) {
  auto* conn = static_cast<PooledConnection*>(arg);
  if (conn->token.stop_requested() || count * kBusyStepMs >= kBusyTimeoutMs) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(kBusyStepMs));
  return 1;
}

int onProgress(void* arg) {
  return static_cast<PooledConnection*>(arg)->token.stop_requested() ? 1 : 0;
}

bool isPrivateMemoryDatabase(const std::string& path) {
  return path.empty() || path == ":memory:";
}

}  // namespace

SqliteLease::SqliteLease(std::shared_ptr<SqlitePool> pool, std::unique_ptr<PooledConnection> conn)
    : pool_(std::move(pool)), conn_(std::move(conn)) {}

SqliteLease::~SqliteLease() {
  if (pool_ && conn_) pool_->release(std::move(conn_));
}

void SqliteCancelBinding::Interrupt::operator()() const noexcept {
  sqlite3_interrupt(db);
}

SqliteCancelBinding::SqliteCancelBinding(SqliteLease& lease, std::stop_token ctx)
    : conn_(lease.connection()) {
  conn_.token = ctx;
  sqlite3_progress_handler(conn_.db, kProgressSteps, &onProgress, &conn_);
  callback_.emplace(std::move(ctx), Interrupt{conn_.db});
}

SqliteCancelBinding::~SqliteCancelBinding() {
  // Destroying the callback waits for a stop running on another thread, so no interrupt can
  // reach the connection once it is handed to the next request.
  callback_.reset();
  sqlite3_progress_handler(conn_.db, 0, nullptr, nullptr);
  conn_.token = {};
}

SqlitePool::SqlitePool(std::string path)
    : path_(std::move(path)), maxOpen_(isPrivateMemoryDatabase(path_) ? 1 : 0) {}

SqlitePool::~SqlitePool() {
  (void)Close();
}

Result<std::shared_ptr<SqlitePool>> SqlitePool::Open(const std::string& path) {
  auto pool = std::make_shared<SqlitePool>(path);
  auto conn = pool->openConnection();
  if (!conn) return std::unexpected(conn.error());
  pool->open_ = 1;
  pool->idle_.push_back(std::move(*conn));
  return pool;
}

Result<std::unique_ptr<PooledConnection>> SqlitePool::openConnection() {
  auto conn = std::make_unique<PooledConnection>();
  int rc =
      sqlite3_open_v2(path_.c_str(), &conn->db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = conn->db ? sqlite3_errmsg(conn->db) : sqlite3_errstr(rc);
    sqlite3_close(conn->db);
    return Fail("{}", message);
  }
  sqlite3_busy_handler(conn->db, &onBusy, conn.get());
  return conn;
}

Result<SqliteLease> SqlitePool::Acquire(std::stop_token ctx) {
  std::unique_lock lock(mu_);
  auto available = [&] { return closed_ || !idle_.empty() || maxOpen_ == 0 || open_ < maxOpen_; };
  if (!released_.wait(lock, ctx, available)) return Fail("interrupted");
  if (closed_) return Fail("database is closed");
  if (!idle_.empty()) {
    auto conn = std::move(idle_.back());
    idle_.pop_back();
    return SqliteLease(shared_from_this(), std::move(conn));
  }
  ++open_;
  lock.unlock();
  auto conn = openConnection();
  if (!conn) {
    lock.lock();
    --open_;
    released_.notify_one();
    return std::unexpected(conn.error());
  }
  return SqliteLease(shared_from_this(), std::move(*conn));
}

void SqlitePool::release(std::unique_ptr<PooledConnection> conn) {
  conn->token = {};
  // A request that left a transaction open would hand its locks and uncommitted rows to
  // whichever request comes next; closing the connection rolls the transaction back instead.
  // A private in-memory database lives only in its one connection and is kept.
  bool reusable = maxOpen_ != 0 || sqlite3_get_autocommit(conn->db) != 0;
  {
    std::lock_guard lock(mu_);
    if (!closed_ && reusable && idle_.size() < kMaxIdle) {
      idle_.push_back(std::move(conn));
      released_.notify_one();
      return;
    }
    --open_;
    released_.notify_one();
  }
  sqlite3_close(conn->db);
}

Status SqlitePool::Close() {
  std::vector<std::unique_ptr<PooledConnection>> idle;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    idle.swap(idle_);
    open_ -= idle.size();
    released_.notify_all();
  }
  Status status = Ok();
  for (auto& conn : idle) {
    if (int rc = sqlite3_close(conn->db); rc != SQLITE_OK && status) {
      status = Fail("{}", sqlite3_errstr(rc));
    }
  }
  return status;
}

}  // namespace talu::sqlite
