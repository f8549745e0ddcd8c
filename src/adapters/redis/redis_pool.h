// RedisPool: a small pool of hiredis contexts for one Redis server.
//
// A hiredis context is not thread-safe, and a session runs several requests at once, so every
// request leases a context of its own and gives it back when the lease ends. At most
// `kMaxContexts` contexts exist; a further request waits for one (observing its stop token).
//
// Close may run while requests are in flight: it frees the idle contexts at once and shuts
// down the sockets of the leased ones, which unblocks their reads; each leased context is
// freed by its lease when the request ends, never under it. A request's stop token shuts
// down its own socket in the same way.
//
// Thread-safety: every member function may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

struct redisContext;
struct redisReply;

namespace talu::redis {

struct RedisEndpoint {
  std::string host;
  int port = 6379;
  std::string unixSocket;  // when set, the server is reached there instead of host and port
  // Asked before every lease; a failure fails the request (a dropped SSH tunnel).
  std::function<Status()> precheck;
  std::string username;  // sent with AUTH only together with a password (ACL users)
  std::string password;  // AUTH is sent only when this is not empty
  std::chrono::milliseconds connectTimeout{10000};
  std::chrono::milliseconds commandTimeout{30000};
};

// One reply of the server, freed with it.
class Reply {
 public:
  explicit Reply(redisReply* r) : r_(r) {}
  Reply(Reply&&) noexcept;
  Reply& operator=(Reply&&) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  const redisReply* get() const { return r_; }
  const redisReply* operator->() const { return r_; }

 private:
  redisReply* r_;
};

class RedisPool;

// A leased context; returns it to the pool (or frees it) when destroyed.
class RedisLease {
 public:
  RedisLease(std::shared_ptr<RedisPool> pool, redisContext* ctx, std::stop_token stop);
  RedisLease(RedisLease&&) noexcept;
  RedisLease& operator=(RedisLease&&) = delete;
  RedisLease(const RedisLease&) = delete;
  RedisLease& operator=(const RedisLease&) = delete;
  ~RedisLease();

  // Runs one command built from its arguments (binary-safe). A reply of the error kind is a
  // failure with the server's text; so is a broken connection, after which the context is
  // dropped instead of going back to the pool.
  Result<Reply> Command(std::initializer_list<std::string_view> args);

 private:
  struct StopShutdown {
    int fd;
    void operator()() const noexcept;
  };

  std::shared_ptr<RedisPool> pool_;
  redisContext* ctx_;
  bool broken_ = false;
  std::stop_token stop_;
  std::unique_ptr<std::stop_callback<StopShutdown>> onStop_;
};

class RedisPool : public std::enable_shared_from_this<RedisPool> {
 public:
  static constexpr size_t kMaxContexts = 4;

  explicit RedisPool(RedisEndpoint endpoint);
  ~RedisPool();

  // A context for one request: an idle one, or a new connection (with AUTH when a password is
  // set). Fails when the pool is closed, the stop token fires while waiting, or the connection
  // cannot be made.
  Result<RedisLease> Acquire(std::stop_token stop);

  // Frees idle contexts, shuts down the sockets of leased ones, refuses later leases.
  void Close();

 private:
  friend class RedisLease;
  Result<redisContext*> connect();
  void release(redisContext* ctx, bool broken);

  const RedisEndpoint endpoint_;
  std::mutex mu_;  // guards everything below
  std::condition_variable_any freed_;
  std::vector<redisContext*> idle_;
  std::vector<redisContext*> leased_;
  size_t opening_ = 0;  // connections being made outside the lock
  bool closed_ = false;
};

}  // namespace talu::redis
