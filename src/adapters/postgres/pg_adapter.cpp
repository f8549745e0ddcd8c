#include "adapters/postgres/pg_adapter.h"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "adapters/edit_sql.h"
#include "adapters/postgres/pg_conn.h"
#include "adapters/postgres/pg_pool.h"
#include "adapters/postgres/pg_types.h"
#include "adapters/postgres/pg_url.h"
#include "adapters/ssh/ssh_tunnel.h"
#include "core/log.h"

namespace talu {

using pg::PgError;
using pg::PgLease;
using pg::PgPool;
using pg::ResultPtr;

namespace {

constexpr int kDefaultPort = 5432;
constexpr auto kPingTimeout = std::chrono::seconds(10);

using Clock = std::chrono::steady_clock;

// The number formed by the decimal digits at the end of a command tag ("INSERT 0 5" gives 5).
int64_t rowsAffected(std::string_view tag) {
  size_t begin = tag.size();
  while (begin > 0 && tag[begin - 1] >= '0' && tag[begin - 1] <= '9') --begin;
  int64_t n = 0;
  for (size_t i = begin; i < tag.size(); ++i) n = n * 10 + (tag[i] - '0');
  return n;
}

// The failure of a run: the server's message, a blank and its hint, with the error's position;
// any other error's own text; the fixed text when the request was cancelled.
std::unexpected<QueryFailure> failedRun(const PgError& error, bool cancelled) {
  QueryFailure f;
  if (error.kind == PgError::Kind::kServer) {
    f.Message = error.message + " " + error.hint;
    f.Position = error.position;
  } else {
    LOG_ERROR("Not PgError");
    f.Message = error.message;
  }
  if (cancelled) f.Message = std::string(kQueryCanceledMessage);
  LOG_ERROR("{}", error.Text());
  return std::unexpected(std::move(f));
}

// How one run went, for the log.
struct RunCounts {
  int64_t sets = 0;
  int64_t rows = 0;
};

// Reads the results of the text just sent, one row at a time (single-row mode), and passes
// each set to `rows` while the server goes on sending the next rows: column names and types,
// every cell as the server's text, NULL as the NULL marker, and the row count of the command
// tag. A set that reaches `maxRows` (when above 0) is cut there: the statement is cancelled on
// the server and nothing more is read. A failed statement, a lost connection or a
// cancellation ends the run; the connection is closed afterwards, so nothing is drained.
// `lookUpOn` gives a second connection for looking up type names while this one is busy.
pg::PgResult<RunCounts> streamRun(pg::PgConn& conn, std::stop_token ctx, int64_t maxRows,
                                  ResultRowSink& rows,
                                  const std::function<pg::PgConn*()>& lookUpOn) {
  RunCounts counts;
  bool open = false;  // a set has begun and not ended
  int64_t setRows = 0;
  std::vector<char> isNull;  // per column: every cell is the NULL marker ("void")
  for (;;) {
    auto next = conn.Next(ctx);
    if (!next) return std::unexpected(next.error());
    if (!*next) return counts;
    const PGresult* res = next->get();
    auto status = PQresultStatus(res);
    if (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE) {
      return std::unexpected(pg::ErrorOfResult(res));
    }
    if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH) {
      PgError e;
      e.message = std::string(pg::kCopyUnsupported);
      return std::unexpected(e);
    }
    int columns = PQnfields(res);
    if (!open) {
      open = true;
      setRows = 0;
      ++counts.sets;
      if (columns > 0 || status == PGRES_TUPLES_OK || status == PGRES_SINGLE_TUPLE) {
        auto types =
            conn.ColumnTypeNames(res, ctx, conn.HasUnknownTypes(res) ? lookUpOn() : nullptr);
        std::vector<std::string> names;
        std::vector<TableColumnType> columnTypes;
        isNull.assign(columns, 0);
        for (int c = 0; c < columns; ++c) {
          names.emplace_back(PQfname(res, c));
          columnTypes.push_back({types[c]});
          isNull[c] = types[c] == pg::kVoidTypeName;
        }
        rows.BeginSet(std::move(names), std::move(columnTypes), true);
      } else {
        rows.BeginSet(std::nullopt, std::nullopt, false);
      }
    }
    if (status == PGRES_SINGLE_TUPLE) {
      if (maxRows > 0 && setRows == maxRows) {
        // More rows than the limit: stop the statement on the server rather than read on.
        LOG_INFO("Result cut at {} rows", maxRows);
        conn.CancelExchange();
        rows.EndSet(setRows, true);
        return counts;
      }
      rows.BeginRow();
      for (int c = 0; c < columns; ++c) {
        if (isNull[c] || PQgetisnull(res, 0, c)) {
          rows.AddCell(kNullMarker);
        } else {
          rows.AddCell({PQgetvalue(res, 0, c), static_cast<size_t>(PQgetlength(res, 0, c))});
        }
      }
      rows.EndRow();
      ++setRows;
      ++counts.rows;
      continue;
    }
    // The end of a statement: its command tag (in single-row mode a last result without rows).
    std::string tag = PQcmdStatus(const_cast<PGresult*>(res));
    LOG_INFO("Command Tag: {}", tag);
    counts.rows += PQntuples(res);
    for (int r = 0; r < PQntuples(res); ++r) {  // rows the server sent without single-row mode
      rows.BeginRow();
      for (int c = 0; c < columns; ++c) {
        rows.AddCell(isNull[c] || PQgetisnull(res, r, c)
                         ? std::string_view(kNullMarker)
                         : std::string_view(PQgetvalue(res, r, c),
                                            static_cast<size_t>(PQgetlength(res, r, c))));
      }
      rows.EndRow();
    }
    rows.EndSet(rowsAffected(tag), false);
    open = false;
  }
}

}  // namespace

PgAdapter::PgAdapter(PgAdapterOptions options) : options_(std::move(options)) {}

PgAdapter::~PgAdapter() {
  CloseConnection();
}

Status PgAdapter::openTunnel(const Connection& c) {
  // The server as seen from the SSH host.
  auto o = ssh::TunnelOptionsFor(c, options_.dataDirectory);
  o.targetHost = c.Hostname.empty() ? "localhost" : c.Hostname;
  o.targetPort = kDefaultPort;
  if (!c.Port.empty()) {
    try {
      size_t used = 0;
      o.targetPort = std::stoi(c.Port, &used);
      if (used != c.Port.size() || o.targetPort < 1 || o.targetPort > 65535) throw 0;
    } catch (...) {
      LOG_ERROR("invalid port: {}", c.Port);
      return Fail("invalid port: {}", c.Port);
    }
  }
  o.endpoint = ssh::TunnelEndpoint::kUnixSocket;
  o.socketName = ".s.PGSQL." + std::to_string(kDefaultPort);
  o.logUrl = fmt::format("postgres://{}@127.0.0.1:{}/{}", pg::PercentEncode(c.Username),
                         c.SSHTunnelInfo.Port, pg::PercentEncode(c.InitialDatabase));
  auto opened = ssh::SshTunnel::Open(o);
  if (!opened) return std::unexpected(opened.error());
  std::lock_guard lock(stateMutex_);
  tunnel = std::move(*opened);
  return Ok();
}

Status PgAdapter::Connect(std::stop_token ctx, const Connection& c) {
  pg::PgUrl url;
  if (c.EnableSSHTunnelling) {
    if (auto ok = openTunnel(c); !ok) return ok;  // logged by the tunnel
    std::lock_guard lock(stateMutex_);
    url = pg::TunnelUrl(c, tunnel->SocketFolder(), kDefaultPort);
  } else {
    url = pg::DirectUrl(c);
  }
  LOG_INFO("Connecting to {}", url.redacted);
  auto newPool = std::make_shared<PgPool>(url.url, PgPool::DefaultMaxConns());
  Status ping = [&]() -> Status {
    auto lease = newPool->Acquire(ctx, Clock::now() + kPingTimeout);
    if (!lease) return std::unexpected(lease.error());
    auto pong = (*lease)->Exec(";", {}, ctx);
    if (!pong) return Fail(pong.error().AsError());
    return Ok();
  }();
  std::unique_ptr<ssh::SshTunnel> unusedTunnel;
  {
    std::lock_guard lock(stateMutex_);
    if (ping) {
      pool = newPool;
      connectionString = url.url;
      initialDatabase = c.InitialDatabase;
    } else {
      unusedTunnel = std::move(tunnel);
    }
  }
  if (!ping) {
    // Through a tunnel, say which step failed: the SSH steps name themselves.
    if (unusedTunnel) ping = std::unexpected(unusedTunnel->BehindTunnel(ping.error()));
    LOG_ERROR("{}", ping.error().Message());
    newPool->Close();
    return ping;
  }
  return Ok();
}

Status PgAdapter::CloseConnection() {
  std::shared_ptr<PgPool> closing;
  std::unique_ptr<ssh::SshTunnel> closingTunnel;
  {
    std::lock_guard lock(stateMutex_);
    closing = std::move(pool);
    closingTunnel = std::move(tunnel);
  }
  if (closing) closing->Close();
  if (closingTunnel) closingTunnel->Close();
  return Ok();
}

Result<PgLease> PgAdapter::getConnection(std::stop_token ctx) {
  std::shared_ptr<PgPool> current;
  {
    std::lock_guard lock(stateMutex_);
    current = pool;
    // A dropped tunnel fails the request at once, as a lost connection.
    if (tunnel) {
      if (auto alive = tunnel->CheckAlive(); !alive) return std::unexpected(alive.error());
    }
  }
  if (!current) return Fail("not connected to the database");
  auto s = current->Stats();
  LOG_INFO("Total conns: {}, Empty Acquire count: {}, Idle conns: {}, Max conns: {}", s.totalConns,
           s.emptyAcquireCount, s.idleConns, s.maxConns);
  return current->Acquire(ctx);
}

QueryRun PgAdapter::RunStatements(const Query& query, ResultRowSink& rows) {
  auto start = Clock::now();
  auto ctx = query.Context;
  auto lease = getConnection(ctx);
  if (!lease) {
    LOG_ERROR("{}", lease.error().Message());
    return std::unexpected(QueryFailure{lease.error().Message()});
  }
  // This connection serves this text alone and is closed afterwards.
  lease->Detach();
  pg::PgConn& conn = **lease;
  if (auto sent = conn.Send(query.Content, ctx); !sent) {
    return failedRun(sent.error(), ctx.stop_requested());
  }
  if (!conn.SetSingleRowMode()) LOG_WARN("single-row mode not available; reading whole results");
  QueryResult result;
  result.ExecutionTime = MillisSince(start);
  // Names of types created in the database are looked up on a second connection, taken only
  // when a result needs it.
  std::optional<PgLease> lookUp;
  auto lookUpOn = [&]() -> pg::PgConn* {
    if (!lookUp) {
      auto other = getConnection(ctx);
      if (!other) return nullptr;
      lookUp = std::move(*other);
    }
    return &**lookUp;
  };
  auto counts = streamRun(conn, ctx, query.MaxRows, rows, lookUpOn);
  if (!counts) {
    bool cancelled = counts.error().kind != PgError::Kind::kServer && ctx.stop_requested();
    return failedRun(counts.error(), cancelled);
  }
  LOG_INFO("Query result: {} result sets, {} rows, {} ms", counts->sets, counts->rows,
           MillisSince(start));
  return result;
}

std::optional<std::string> PgAdapter::NewRecordsSQL(const std::string& table,
                                                    const std::vector<std::string>& columns,
                                                    const Rows& rows) const {
  return generateSQLForNewRecords(table, columns, rows, TableNaming());
}

std::string PgAdapter::TablePageQuery(const std::string& table, const TableDataSortInfo& sort,
                                      const std::string& condition, int64_t offset,
                                      int64_t limit) const {
  if (!sort.HasSortInfo) return PgUnsortedPageQuery(table, offset, limit, condition);
  return PgTablePageQuery(table, sort, offset, limit, {}, condition);
}

}  // namespace talu
