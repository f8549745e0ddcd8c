// SqlitePool: a small pool of connections to one SQLite database file, shared by the
// concurrent requests of one session. Each request leases a connection of its own for the
// duration of its work, so interrupting one request's statement never touches another's.
//
// Owned by the session's SqliteAdapter; leases keep the pool alive while they exist.
// Thread-safe: Acquire, release and Close may be called from any thread.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/result.h"

struct sqlite3;

namespace talu::sqlite {

// One engine handle and the stop token of the request that holds it; the token is read by the
// handle's progress and busy handlers, which run on the holder's thread.
struct PooledConnection {
  sqlite3* db = nullptr;
  std::stop_token token;
};

class SqlitePool;

// Exclusive use of one pooled connection until destroyed; then the connection goes back.
class SqliteLease {
 public:
  SqliteLease(std::shared_ptr<SqlitePool> pool, std::unique_ptr<PooledConnection> conn);
  SqliteLease(SqliteLease&&) noexcept = default;
  SqliteLease& operator=(SqliteLease&&) noexcept = default;
  ~SqliteLease();

  sqlite3* db() const { return conn_->db; }
  PooledConnection& connection() { return *conn_; }

 private:
  std::shared_ptr<SqlitePool> pool_;
  std::unique_ptr<PooledConnection> conn_;
};

// While it lives, a stop request on `ctx` interrupts the statement running on the leased
// connection. A stop that arrives between statements is caught by the progress handler, so
// no statement started after the stop runs for long.
class SqliteCancelBinding {
 public:
  SqliteCancelBinding(SqliteLease& lease, std::stop_token ctx);
  ~SqliteCancelBinding();
  SqliteCancelBinding(const SqliteCancelBinding&) = delete;
  SqliteCancelBinding& operator=(const SqliteCancelBinding&) = delete;

 private:
  struct Interrupt {
    sqlite3* db;
    void operator()() const noexcept;
  };
  PooledConnection& conn_;
  std::optional<std::stop_callback<Interrupt>> callback_;
};

class SqlitePool : public std::enable_shared_from_this<SqlitePool> {
 public:
  // Opens the first connection to `path` (read, write, create). On failure the error text is
  // the engine's.
  static Result<std::shared_ptr<SqlitePool>> Open(const std::string& path);

  ~SqlitePool();

  // A connection for one request: an idle one, or a new one. A pool limited to one
  // connection (private in-memory databases) waits for it, observing `ctx`.
  Result<SqliteLease> Acquire(std::stop_token ctx);

  // Closes the idle connections now and every leased one when it comes back; later
  // acquisitions fail. Returns the first close error of the engine.
  Status Close();

  explicit SqlitePool(std::string path);

 private:
  friend class SqliteLease;
  void release(std::unique_ptr<PooledConnection> conn);
  Result<std::unique_ptr<PooledConnection>> openConnection();

  const std::string path_;
  // Private in-memory databases exist once per connection, so such a pool has one connection.
  const size_t maxOpen_;
  static constexpr size_t kMaxIdle = 4;

  // mu_ guards idle_, open_ and closed_. It is never held while a connection is opened or used.
  std::mutex mu_;
  std::condition_variable_any released_;
  std::vector<std::unique_ptr<PooledConnection>> idle_;
  size_t open_ = 0;
  bool closed_ = false;
};

}  // namespace talu::sqlite
