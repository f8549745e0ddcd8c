/*
 * Connects a RedisAdapter by building a redis::RedisEndpoint from the connection and, when SSH
 * tunnelling is on, opening a tunnel whose Unix socket the pool is given. The new pool and tunnel
 * are swapped in under mu_, and the old ones are closed after the lock is released. Each request
 * copies the pool pointer out through pool(), leases a context with the caller's stop token and
 * runs its commands on that lease, so mu_ is never held during network I/O. GetServerInfo and
 * RescanKeys share the key listing of groupServerKeys. GetObject gathers size, TTL, type and
 * value.
 */
#include "adapters/redis/redis_adapter.h"

#include <hiredis/hiredis.h>

#include <charconv>
#include <utility>

#include "adapters/redis/redis_keys.h"
#include "adapters/redis/redis_pool.h"
#include "adapters/ssh/ssh_tunnel.h"
#include "core/log.h"

namespace talu {

namespace {

// Logged by the listing requests and sent as GetObject's error when no pool exists, either before
// Connect or after CloseConnection.
constexpr const char* kNotInitialized = "Redis client is not initialized";
constexpr const char* kDefaultHost = "localhost";
constexpr int kDefaultPort = 6379;

// Parses the whole text as a decimal port. "" gives 6379 and "6380" gives 6380. "63a", " 6379",
// "0", "70000" and an overflowing "99999999999" fail, because from_chars must consume every
// character without a range error and the value must lie in 1..65535.
Result<int> parsePort(const std::string& text) {
  if (text.empty()) return kDefaultPort;
  int port = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || ptr != text.data() + text.size() || port <= 0 || port > 65535) {
    return Fail("invalid port: {}", text);
  }
  return port;
}

// An integer reply, or `fallback` for a failure, a nil or any other kind of reply.
int64_t integerOr(const Result<redis::Reply>& r, int64_t fallback) {
  if (!r || (*r)->type != REDIS_REPLY_INTEGER) return fallback;
  return (*r)->integer;
}

// The groups and the status of one scan; on failure the groups are left as default-constructed.
struct GroupedKeys {
  List<DbKeyGroup> groups;
  KeyScanStatus status;
};

// Leases a context, lists the keys and groups them by prefix. A failed lease or scan is logged and
// turned into a status with Success false and the error's message, so callers always have a result
// to report. A cut listing still yields its groups, flagged by Truncated.
GroupedKeys groupServerKeys(const std::shared_ptr<redis::RedisPool>& pool, std::stop_token ctx) {
  GroupedKeys out;
  auto fail = [&](const Error& e) {
    LOG_ERROR("redis key scan failed: {}", e.Message());
    out.status.Success = false;
    out.status.ErrorMessage = e.Message();
    return out;
  };
  auto lease = pool->Acquire(ctx);
  if (!lease) return fail(lease.error());
  auto listing = redis::ScanKeys(*lease, ctx);
  if (!listing) return fail(listing.error());
  if (listing->truncated) {
    LOG_WARN("redis key listing cut at {} keys; the server holds more", redis::kMaxListedKeys);
  }
  out.groups = redis::GroupKeys(listing->keys);
  out.status.Truncated = listing->truncated;
  return out;
}

}  // namespace

// Delegates with default options: a 10 s connect timeout, a 30 s command timeout and no data
// directory.
RedisAdapter::RedisAdapter() : RedisAdapter(RedisAdapterOptions{}) {}
RedisAdapter::RedisAdapter(RedisAdapterOptions options) : options_(options) {}

// Closes the pool before the tunnel, the same order Connect and CloseConnection use.
RedisAdapter::~RedisAdapter() {
  if (client) client->Close();
  if (tunnel) tunnel->Close();
}

// Copies the shared_ptr under mu_, so a request keeps its pool alive even if CloseConnection or a
// later Connect replaces it meanwhile; null when not connected.
std::shared_ptr<redis::RedisPool> RedisAdapter::pool() {
  std::lock_guard lk(mu_);
  return client;
}

// A bad port fails before anything is opened. The new pool is installed before it is tested, so
// after a failed PING it stays as client until the next Connect or CloseConnection.
Status RedisAdapter::Connect(std::stop_token ctx, const Connection& connection) {
  auto port = parsePort(connection.Port);
  if (!port) return std::unexpected(port.error());
  redis::RedisEndpoint endpoint;
  endpoint.host = connection.Hostname.empty() ? kDefaultHost : connection.Hostname;
  endpoint.port = *port;
  endpoint.username = connection.Username;
  endpoint.password = connection.Password;
  endpoint.connectTimeout = options_.connectTimeout;
  endpoint.commandTimeout = options_.commandTimeout;
  std::shared_ptr<ssh::SshTunnel> newTunnel;
  if (connection.EnableSSHTunnelling) {
    // The server as seen from the SSH host, reached through the tunnel's private socket.
    auto o = ssh::TunnelOptionsFor(connection, options_.dataDirectory);
    o.targetHost = endpoint.host;
    o.targetPort = endpoint.port;
    o.endpoint = ssh::TunnelEndpoint::kUnixSocket;
    o.socketName = "redis.sock";
    // Only host and port go into the log URL; the credentials stay out of failure logs.
    o.logUrl = fmt::format("redis://{}:{}", endpoint.host, endpoint.port);
    auto opened = ssh::SshTunnel::Open(o);
    if (!opened) return std::unexpected(opened.error());
    newTunnel = std::move(*opened);
    endpoint.unixSocket = newTunnel->SocketPath();
    // The lambda holds its own copy of the tunnel pointer, so the endpoint (and the pool built
    // from it) keeps the tunnel alive.
    endpoint.precheck = [t = newTunnel] { return t->CheckAlive(); };
  }
  auto created = std::make_shared<redis::RedisPool>(std::move(endpoint));
  std::shared_ptr<redis::RedisPool> previous;
  std::shared_ptr<ssh::SshTunnel> previousTunnel;
  {
    std::lock_guard lk(mu_);
    // Both members are swapped in one critical section. The previous pool and tunnel are closed
    // only after the lock is released, so their Close calls don't stall concurrent pool() callers.
    previous = std::exchange(client, created);
    previousTunnel = std::exchange(tunnel, newTunnel);
  }
  if (previous) previous->Close();
  if (previousTunnel) previousTunnel->Close();

  auto fail = [&](const char* what, const Error& e) -> Status {
    // On a tunnelled connection the error is passed through the tunnel's BehindTunnel before it is
    // logged and returned.
    Error err = newTunnel ? newTunnel->BehindTunnel(e) : e;
    LOG_ERROR("{}: {}", what, err.Message());
    return std::unexpected(err);
  };
  auto lease = created->Acquire(ctx);
  if (!lease) return fail("redis connect failed", lease.error());
  // One lease plus a PING checks that the server answers commands. A server that accepts but never
  // replies fails here within commandTimeout.
  auto pong = lease->Command({"PING"});
  if (!pong) return fail("redis PING failed", pong.error());
  return Ok();
}

// Moves both members out under the lock and closes them outside it. A second call finds nulls and
// still returns Ok.
Status RedisAdapter::CloseConnection() {
  std::shared_ptr<redis::RedisPool> closing;
  std::shared_ptr<ssh::SshTunnel> closingTunnel;
  {
    std::lock_guard lk(mu_);
    closing = std::move(client);
    closingTunnel = std::move(tunnel);
  }
  if (closing) closing->Close();
  if (closingTunnel) closingTunnel->Close();
  return Ok();
}

// The refresh and field flags are ignored. With no pool the handler is never called; a failed scan
// is still reported through the handler.
void RedisAdapter::GetServerInfo(std::stop_token ctx, ServerInfoResultHandler& handler,
                                 const std::string& sessionId, const std::string& sourceMessageId,
                                 bool, bool) {
  auto p = pool();
  if (!p) {
    LOG_ERROR("{}", kNotInitialized);
    return;
  }
  auto grouped = groupServerKeys(p, ctx);
  ServerInfo info;
  if (!grouped.status.Success) {
    info.Success = false;
    info.ErrorMessage = grouped.status.ErrorMessage;
    handler.OnServerInfoResult(std::move(info), sessionId, sourceMessageId);
    return;
  }
  info.Success = true;
  Database db;
  // Redis is shown as a single database with id and name "0", holding only key groups.
  db.Id = "0";
  db.Name = "0";
  db.Tables = std::vector<Table>{};
  db.Views = std::vector<View>{};
  db.KeyGroups = std::move(grouped.groups);
  info.Databases = std::vector<Database>{std::move(db)};
  auto& params = info.ExtendedParams.emplace();
  // These keys are present with empty values.
  params["ServerBootTime"] = boost::json::string();
  params["Version"] = boost::json::string();
  params["CurrentDatabase"] = boost::json::string();
  // Whether the listing was cut at its key limit, for the hint in the tree.
  params["KeysTruncated"] = grouped.status.Truncated;
  handler.OnServerInfoResult(std::move(info), sessionId, sourceMessageId);
}

// The handler receives the groups and the status even when the scan failed; only a missing pool
// skips the callback.
void RedisAdapter::RescanKeys(std::stop_token ctx, KeyScanResultHandler& handler,
                              const std::string& sessionId, const std::string& queryId) {
  auto p = pool();
  if (!p) {
    LOG_ERROR("{}", kNotInitialized);
    return;
  }
  auto grouped = groupServerKeys(p, ctx);
  handler.OnServerKeysResult(std::move(grouped.groups), sessionId, queryId, grouped.status);
}

void RedisAdapter::GetObject(std::stop_token ctx, const std::string& key,
                             ObjectResultHandler& handler, const std::string& sessionId,
                             const std::string& queryId) {
  // The result starts as a success carrying the ids and key; fail flips it and sends whatever was
  // gathered so far.
  ObjectResult out;
  out.SessionId = sessionId;
  out.QueryId = queryId;
  out.Key = key;
  out.Success = true;
  auto fail = [&](const std::string& message) {
    out.Success = false;
    out.ErrorMessage = message;
    handler.OnObjectResult(std::move(out));
  };
  auto p = pool();
  // Each `return fail(...)` ends the request right after the single callback.
  if (!p) return fail(kNotInitialized);
  auto lease = p->Acquire(ctx);
  if (!lease) return fail(lease.error().Message());

  // A failed call, a nil reply (missing key) or any non-integer reply counts as 0. std::max also
  // turns a negative integer into 0.
  out.ObjectSize = std::max<int64_t>(0, integerOr(lease->Command({"MEMORY", "USAGE", key}), 0));
  // PTTL gives milliseconds, cut to whole seconds here; TTL would round 90.8 s up to 91.
  // -1 (no expiry) and -2 (no key) both give 0.
  int64_t pttl = integerOr(lease->Command({"PTTL", key}), -1);
  // A sub-second remainder such as 500 ms also gives 0, the same as a key without expiry.
  out.ObjectTTL = pttl > 0 ? pttl / 1000 : 0;

  auto type = lease->Command({"TYPE", key});
  if (!type) return fail(type.error().Message());
  // ReadValue fills the value fields of out from the TYPE reply's text. Its kUnknownKeyType error,
  // which is returned for a missing key and for types it does not read, is reported but not
  // logged.
  if (auto read = redis::ReadValue(*lease, redis::ReplyText(*type), out); !read) {
    if (read.error().Message() != redis::kUnknownKeyType) {
      LOG_ERROR("redis read of a key failed: {}", read.error().Message());
    }
    // A failed read carries no type, but it keeps the size and TTL already gathered.
    out.ObjectType.clear();
    return fail(read.error().Message());
  }
  handler.OnObjectResult(std::move(out));
}

// The operations below belong to SQL databases; a Redis session has nothing to do for them.
void RedisAdapter::AddNewRecordsToTable(std::stop_token, const std::string&,
                                        const std::vector<std::string>&, const Rows&,
                                        DatabaseActionResultHandler&, const std::string&,
                                        const std::string&) {}

// An empty text returned as success.
Result<std::string> RedisAdapter::GetSaveTableChangesSQL(std::stop_token, const std::string&,
                                                         const std::vector<std::string>&,
                                                         const Rows&,
                                                         const std::vector<UpdateRowInfo>&,
                                                         const std::vector<KeyValues>&) {
  return std::string();
}

Result<std::string> RedisAdapter::GetSchemaChangeSQLPreview(const std::string&, const TableSchema&,
                                                            const TableSchema&) {
  return std::string();
}

void RedisAdapter::GetTableData(std::stop_token, const std::string&, const TableDataSortInfo&,
                                int64_t, int64_t, TableDataResultHandler&, const std::string&,
                                const std::string&) {}

void RedisAdapter::GetTableSchema(std::stop_token, const std::string&, TableSchemaResultHandler&,
                                  const std::string&, const std::string&) {}

// The handler is never called.
void RedisAdapter::RunQuery(const Query&, QueryResultHandler&) {}

void RedisAdapter::SaveTableChanges(std::stop_token, const std::string&,
                                    const std::vector<std::string>&, const Rows&,
                                    const std::vector<UpdateRowInfo>&,
                                    const std::vector<KeyValues>&, DatabaseActionResultHandler&,
                                    const std::string&, const std::string&) {}

Result<std::string> RedisAdapter::ShowNewRecordsSQL(std::stop_token, const std::string&,
                                                    const std::vector<std::string>&, const Rows&) {
  return std::string();
}

}  // namespace talu
