/*
 * Pools hiredis contexts: Acquire hands out a RedisLease over an idle context or a newly connected
 * one. The lease runs commands through rawCommand, and its destructor calls release to return or
 * free the context. All pool state is guarded by mu_, and freed_ wakes waiting requests whenever
 * release, a failed connect or Close frees a slot. A stop token and Close both interrupt blocked
 * reads by shutting down the socket, but only the owning lease frees a leased context.
 */
#include "adapters/redis/redis_pool.h"

#include <hiredis/hiredis.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <utility>

#include "core/log.h"

namespace talu::redis {

namespace {

// Splits milliseconds into whole seconds and microseconds: 1500 ms becomes 1 s and 500000 µs.
timeval toTimeval(std::chrono::milliseconds ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
  return tv;
}

// Runs one command on a context that belongs to nobody else yet (during connect).
Result<Reply> rawCommand(redisContext* c, std::initializer_list<std::string_view> args) {
  std::vector<const char*> argv;
  std::vector<size_t> lens;
  argv.reserve(args.size());
  lens.reserve(args.size());
  // Each argument is passed with its length, so arguments may contain zero bytes and need no
  // terminator.
  for (auto a : args) {
    argv.push_back(a.data());
    lens.push_back(a.size());
  }
  auto* r = static_cast<redisReply*>(
      redisCommandArgv(c, static_cast<int>(argv.size()), argv.data(), lens.data()));
  // A null reply means the context itself failed; c->err and c->errstr say why.
  if (!r) {
    if (c->err == REDIS_ERR_IO && c->errstr[0] == '\0') return Fail("connection to redis lost");
    // A read that timed out reports EAGAIN.
    if (c->err == REDIS_ERR_IO && std::string_view(c->errstr) == "Resource temporarily unavailable")
      return Fail("redis did not answer within the time-out");
    return Fail("{}", c->err == REDIS_ERR_EOF ? "connection to redis closed" : c->errstr);
  }
  // The reply takes ownership before the error check, so an error reply is freed when the failure
  // is returned.
  Reply reply(r);
  if (r->type == REDIS_REPLY_ERROR) return Fail("{}", std::string(r->str, r->len));
  return reply;
}

}  // namespace

Reply::Reply(Reply&& o) noexcept : r_(std::exchange(o.r_, nullptr)) {}
Reply& Reply::operator=(Reply&& o) noexcept {
  if (this != &o) {
    // Any reply this object already holds is freed before it takes over the other's.
    if (r_) freeReplyObject(r_);
    r_ = std::exchange(o.r_, nullptr);
  }
  return *this;
}
Reply::~Reply() {
  if (r_) freeReplyObject(r_);
}

void RedisLease::StopShutdown::operator()() const noexcept {
  ::shutdown(fd, SHUT_RDWR);
}

RedisLease::RedisLease(std::shared_ptr<RedisPool> pool, redisContext* ctx, std::stop_token stop)
    : pool_(std::move(pool)), ctx_(ctx), stop_(std::move(stop)) {
  // A stop that was already requested runs the callback right here, so a lease made after
  // cancellation starts with its socket shut down.
  onStop_ = std::make_unique<std::stop_callback<StopShutdown>>(stop_, StopShutdown{ctx_->fd});
}

RedisLease::RedisLease(RedisLease&& o) noexcept
    : pool_(std::move(o.pool_)),
      ctx_(std::exchange(o.ctx_, nullptr)),
      broken_(o.broken_),
      stop_(std::move(o.stop_)),
      onStop_(std::move(o.onStop_)) {}

RedisLease::~RedisLease() {
  // The stop callback must be gone before the context (and its socket) can be reused or freed.
  onStop_.reset();
  // A stop that fired may have shut the socket down, so such a context is dropped rather than
  // reused.
  if (ctx_ && pool_) pool_->release(ctx_, broken_ || stop_.stop_requested());
}

Result<Reply> RedisLease::Command(std::initializer_list<std::string_view> args) {
  // Once a command has broken the connection, the context is not used for further commands.
  if (broken_) return Fail("connection to redis lost");
  if (stop_.stop_requested()) {
    // The context is marked broken because the stop callback may already have shut its socket
    // down.
    broken_ = true;
    return Fail("request cancelled");
  }
  auto r = rawCommand(ctx_, args);
  // An error reply leaves ctx_->err at 0, so the context stays usable. Only a context-level
  // failure breaks it, and one caused by a stop is reported as a cancellation.
  if (!r && ctx_->err != 0) {
    broken_ = true;
    if (stop_.stop_requested()) return Fail("request cancelled");
  }
  return r;
}

RedisPool::RedisPool(RedisEndpoint endpoint) : endpoint_(std::move(endpoint)) {}

RedisPool::~RedisPool() {
  // Leases hold the pool alive, so none is left here.
  for (auto* c : idle_) redisFree(c);
}

Result<redisContext*> RedisPool::connect() {
  // A non-empty unixSocket takes precedence over host and port.
  redisContext* c = endpoint_.unixSocket.empty()
                        ? redisConnectWithTimeout(endpoint_.host.c_str(), endpoint_.port,
                                                  toTimeval(endpoint_.connectTimeout))
                        : redisConnectUnixWithTimeout(endpoint_.unixSocket.c_str(),
                                                      toTimeval(endpoint_.connectTimeout));
  if (!c) return Fail("cannot connect to redis: out of memory");
  if (c->err) {
    std::string why = c->errstr;
    redisFree(c);
    return Fail("cannot connect to redis at {}:{}: {}", endpoint_.host, endpoint_.port, why);
  }
  // A server that accepts the connection and then never answers must not block a task for
  // ever: every read and write of the context times out.
  redisSetTimeout(c, toTimeval(endpoint_.commandTimeout));
  if (!endpoint_.password.empty()) {
    auto auth = endpoint_.username.empty()
                    ? rawCommand(c, {"AUTH", endpoint_.password})
                    : rawCommand(c, {"AUTH", endpoint_.username, endpoint_.password});
    if (!auth) {
      redisFree(c);
      return Fail("redis authentication failed: {}", auth.error().Message());
    }
  }
  return c;
}

Result<RedisLease> RedisPool::Acquire(std::stop_token stop) {
  // The precheck runs before the lock is taken, so a slow check does not hold up other requests.
  if (endpoint_.precheck) {
    if (auto ok = endpoint_.precheck(); !ok) return std::unexpected(ok.error());
  }
  std::unique_lock lk(mu_);
  for (;;) {
    if (closed_) return Fail("the redis connection is closed");
    if (!idle_.empty()) {
      // The most recently returned idle context is reused first.
      redisContext* c = idle_.back();
      idle_.pop_back();
      leased_.push_back(c);
      return RedisLease(shared_from_this(), c, stop);
    }
    // opening_ counts connections still being made, so with kMaxContexts at 4, three leased
    // contexts plus one opening already fill the pool.
    if (leased_.size() + opening_ < kMaxContexts) break;
    // The stop-token overload of wait returns false when a stop is requested before the predicate
    // holds. Otherwise the loop rechecks closed_ and idle_.
    if (!freed_.wait(lk, stop, [&] {
          return closed_ || !idle_.empty() || leased_.size() + opening_ < kMaxContexts;
        })) {
      return Fail("request cancelled");
    }
  }
  // The slot is reserved through opening_ before unlocking, so the slow connect runs outside the
  // lock without exceeding the limit.
  ++opening_;
  lk.unlock();
  auto c = connect();
  lk.lock();
  --opening_;
  if (!c) {
    // The failed attempt gives back its slot, so one waiter may now connect.
    freed_.notify_one();
    return std::unexpected(c.error());
  }
  // Close may have run during the connect; the new context is then freed instead of leased.
  if (closed_) {
    redisFree(*c);
    freed_.notify_all();
    return Fail("the redis connection is closed");
  }
  leased_.push_back(*c);
  return RedisLease(shared_from_this(), *c, stop);
}

void RedisPool::release(redisContext* ctx, bool broken) {
  {
    std::lock_guard lk(mu_);
    leased_.erase(std::remove(leased_.begin(), leased_.end(), ctx), leased_.end());
    // A context goes back to idle only when it is unbroken, the pool is open and hiredis reports
    // no error. Otherwise it is freed after the lock is released.
    if (!broken && !closed_ && ctx->err == 0) {
      idle_.push_back(ctx);
      ctx = nullptr;
    }
  }
  freed_.notify_one();
  if (ctx) redisFree(ctx);
}

void RedisPool::Close() {
  std::vector<redisContext*> idle;
  {
    std::lock_guard lk(mu_);
    closed_ = true;
    // Idle contexts are taken out under the lock and freed after it is released.
    idle.swap(idle_);
    // Unblock requests that wait on the server; their leases free the contexts afterwards.
    for (auto* c : leased_) ::shutdown(c->fd, SHUT_RDWR);
  }
  freed_.notify_all();
  for (auto* c : idle) redisFree(c);
}

}  // namespace talu::redis
