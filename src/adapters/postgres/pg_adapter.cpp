#include "adapters/postgres/pg_adapter.h"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>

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

constexpr std::string_view kQueryCanceled = "Context canceled, connection to database was lost";
constexpr int kDefaultPort = 5432;
constexpr auto kPingTimeout = std::chrono::seconds(10);

using Clock = std::chrono::steady_clock;

int64_t millisSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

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
  if (cancelled) f.Message = std::string(kQueryCanceled);
  LOG_ERROR("{}", error.Text());
  return std::unexpected(std::move(f));
}

// One result set of a run: column names and types, every cell as the server's text, NULL as
// the NULL marker, and the row count of the command tag.
QueryResultItem buildItem(pg::PgConn& conn, const PGresult* res, std::stop_token ctx) {
  QueryResultItem item;
  int columns = PQnfields(res);
  if (columns > 0 || PQresultStatus(res) == PGRES_TUPLES_OK) {
    auto types = conn.ColumnTypeNames(res, ctx);
    item.Columns.emplace();
    item.ColumnTypes.emplace();
    for (int c = 0; c < columns; ++c) {
      item.Columns->emplace_back(PQfname(res, c));
      item.ColumnTypes->push_back({types[c]});
    }
    std::vector<bool> isVoid(columns);
    for (int c = 0; c < columns; ++c) isVoid[c] = types[c] == pg::kVoidTypeName;
    int rows = PQntuples(res);
    item.Data.emplace();
    item.Data->reserve(rows);
    CellRowBuilder row;
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        if (isVoid[c] || PQgetisnull(res, r, c)) {
          row.Add(kNullMarker);
        } else {
          row.Add({PQgetvalue(res, r, c), static_cast<size_t>(PQgetlength(res, r, c))});
        }
      }
      item.Data->push_back(QueryResultRow{row.Finish()});
    }
  }
  std::string tag = PQcmdStatus(const_cast<PGresult*>(res));
  LOG_INFO("Command Tag: {}", tag);
  item.RowsAffected = rowsAffected(tag);
  // Items carry no outcome of their own (the result does), as with every adapter.
  item.Success = false;
  return item;
}

// Every result of the text, in order. A failed statement, a lost connection or a
// cancellation ends the run; the connection is closed afterwards, so nothing is drained.
pg::PgResult<std::vector<ResultPtr>> readRun(pg::PgConn& conn, std::stop_token ctx) {
  std::vector<ResultPtr> results;
  for (;;) {
    auto next = conn.Next(ctx);
    if (!next) return std::unexpected(next.error());
    if (!*next) return results;
    auto status = PQresultStatus(next->get());
    if (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE) {
      return std::unexpected(pg::ErrorOfResult(next->get()));
    }
    if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH) {
      PgError e;
      e.message = std::string(pg::kCopyUnsupported);
      return std::unexpected(e);
    }
    results.push_back(std::move(*next));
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

QueryRun PgAdapter::RunStatements(const Query& query) {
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
  QueryResult result;
  result.ExecutionTime = millisSince(start);
  result.ResultSet.emplace();
  auto results = readRun(conn, ctx);
  if (!results) {
    bool cancelled = results.error().kind != PgError::Kind::kServer && ctx.stop_requested();
    return failedRun(results.error(), cancelled);
  }
  int64_t rows = 0;
  for (auto& res : *results) {
    result.ResultSet->push_back(buildItem(conn, res.get(), ctx));
    rows += static_cast<int64_t>(
        result.ResultSet->back().Data ? result.ResultSet->back().Data->size() : 0);
    res.reset();
  }
  LOG_INFO("Query result: {} result sets, {} rows, {} ms", result.ResultSet->size(), rows,
           millisSince(start));
  return result;
}

std::optional<std::string> PgAdapter::NewRecordsSQL(const std::string& table,
                                                    const std::vector<std::string>& columns,
                                                    const Rows& rows) const {
  return generateSQLForNewRecords(table, columns, rows);
}

std::string PgAdapter::TablePageQuery(const std::string& table, const TableDataSortInfo& sort,
                                      int64_t offset, int64_t limit) const {
  if (!sort.HasSortInfo) return PgUnsortedPageQuery(table, offset, limit);
  return PgTablePageQuery(table, sort, offset, limit);
}

}  // namespace talu
