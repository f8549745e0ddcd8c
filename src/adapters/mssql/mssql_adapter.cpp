#include "adapters/mssql/mssql_adapter.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>

#include "adapters/mssql/mssql_pool.h"
#include "adapters/mssql/tds_conn.h"
#include "adapters/sql_quote.h"
#include "adapters/ssh/ssh_tunnel.h"
#include "core/log.h"

namespace talu {

using mssql::MssqlLease;
using mssql::MssqlPool;
using mssql::TdsConn;
using mssql::ValueKind;

const char* const kMssqlServerInfoQuery =
    "\nSELECT\n    s.name AS SchemaName,\n    t.name AS TableName,\n"
    "    CASE WHEN s.name = SCHEMA_NAME() THEN 1 ELSE 0 END AS IsDefaultSchema,\n"
    "    SUM(a.total_pages) * 8192 AS TotalBytes\nFROM\n    sys.tables t\nINNER JOIN\n"
    "    sys.schemas s ON t.schema_id = s.schema_id\nINNER JOIN\n"
    "    sys.indexes i ON t.object_id = i.object_id\nINNER JOIN\n"
    "    sys.partitions p ON i.object_id = p.object_id AND i.index_id = p.index_id\n"
    "INNER JOIN\n    sys.allocation_units a ON p.partition_id = a.container_id\nWHERE\n"
    "    t.is_ms_shipped = 0\nGROUP BY\n    t.object_id, s.name, t.name\nORDER BY\n"
    "    s.name, t.name";

namespace {

constexpr std::string_view kQueryCanceled = "Context canceled, connection to database was lost";
constexpr const char* kSpaceUsedQuery = "EXEC sp_spaceused @oneresultset = 1;";
constexpr const char* kVersionQuery =
    "SELECT @@VERSION, CAST(SERVERPROPERTY('ProductVersion') AS nvarchar(128));";
constexpr const char* kPingQuery = "SELECT 1;";

using Clock = std::chrono::steady_clock;

int64_t millisSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::string bracket(const std::string& name) {
  return sql_quote::Identifier(name, sql_quote::IdentifierStyle::kSquareBrackets);
}

std::string nLiteral(const std::string& text) {
  return "N" + sql_quote::Literal(text);
}

template <class Record>
Record failed(Record r, const std::string& message) {
  LOG_ERROR("{}", message);
  r.Success = false;
  r.ErrorMessage = message;
  return r;
}

// Runs a statement and reads the first result's rows as texts (raw values, NULL as empty).
Result<std::vector<std::vector<std::string>>> queryTexts(TdsConn& conn, const std::string& sql,
                                                         std::stop_token ctx) {
  if (auto sent = conn.Send(sql, ctx); !sent) return std::unexpected(sent.error());
  std::vector<std::vector<std::string>> rows;
  bool first = true;
  for (;;) {
    auto next = conn.NextResult(ctx);
    if (!next) return std::unexpected(next.error());
    if (!*next) break;
    if (conn.Columns() == 0 || !first) {
      // Drain other results.
      for (;;) {
        auto row = conn.NextRow(ctx);
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
      }
      continue;
    }
    first = false;
    int columns = conn.Columns();
    for (;;) {
      auto row = conn.NextRow(ctx);
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      std::vector<std::string> cells(columns);
      for (int c = 1; c <= columns; ++c) {
        switch (conn.Kind(c)) {
          case ValueKind::kNull: break;
          case ValueKind::kText:
          case ValueKind::kBytes: conn.AppendRaw(c, cells[c - 1]); break;
          case ValueKind::kOther: conn.AppendGeneric(c, cells[c - 1]); break;
        }
      }
      rows.push_back(std::move(cells));
    }
  }
  return rows;
}

}  // namespace

std::string MssqlTableReference(const std::string& schema, const std::string& table) {
  if (schema.empty()) return bracket(table);
  return bracket(schema) + "." + bracket(table);
}

std::string MssqlPageQuery(const std::string& ref, const TableDataSortInfo& sort, int64_t offset,
                           int64_t limit) {
  std::string sql = "SELECT * FROM " + ref + " ORDER BY ";
  if (sort.HasSortInfo) {
    sql += bracket(sort.ColumnName);
    sql += sort.SortOrder == "descending" ? " DESC" : " ASC";
  } else {
    sql += "(SELECT NULL)";
  }
  if (limit != -1) sql += fmt::format(" OFFSET {} ROWS FETCH NEXT {} ROWS ONLY", offset, limit);
  return sql;
}

std::string MssqlPrimaryKeysQuery(const std::string& schema, const std::string& table) {
  return "SELECT COLUMN_NAME FROM INFORMATION_SCHEMA.KEY_COLUMN_USAGE WHERE "
         "OBJECTPROPERTY(OBJECT_ID(QUOTENAME(CONSTRAINT_SCHEMA) + '.' + "
         "QUOTENAME(CONSTRAINT_NAME)), 'IsPrimaryKey') = 1 AND TABLE_NAME = " +
         nLiteral(table) + " AND TABLE_SCHEMA = " +
         (schema.empty() ? std::string("SCHEMA_NAME()") : nLiteral(schema)) +
         " ORDER BY ORDINAL_POSITION";
}

std::optional<std::string> MssqlDatabaseSizeBytes(std::string_view text) {
  if (text.ends_with(" MB")) text.remove_suffix(3);
  if (text.empty()) return std::nullopt;
  std::string s(text);
  char* end = nullptr;
  double mb = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size()) return std::nullopt;
  return fmt::format("{:.2f}", mb * 1024 * 1024);
}

MssqlAdapter::MssqlAdapter() = default;
MssqlAdapter::MssqlAdapter(std::string dataDirectory) : dataDirectory_(std::move(dataDirectory)) {}

MssqlAdapter::~MssqlAdapter() {
  CloseConnection();
}

Status MssqlAdapter::Connect(std::stop_token ctx, const Connection& c) {
  // SQL Server's own notation "host,port" names the port (the connection form has no port
  // field for SQL Server; the port field may still hold another form's default).
  std::string host = c.Hostname;
  std::string portText = c.Port;
  if (auto comma = host.rfind(','); comma != std::string::npos) {
    portText = host.substr(comma + 1);
    host.resize(comma);
  }
  auto port = mssql::ParsePort(portText);
  if (!port) {
    LOG_ERROR("{}", port.error().Message());
    return std::unexpected(port.error());
  }
  mssql::TdsEndpoint endpoint;
  endpoint.host = host.empty() ? "localhost" : host;
  endpoint.port = *port;
  endpoint.caFile = mssql::TrustedCertificatesFile();
  if (auto why = mssql::CheckHost(endpoint.host); !why.empty()) {
    LOG_ERROR("invalid host: {}", why);
    return Fail("invalid host: {}", why);
  }
  LOG_INFO(
      "Connecting to mssql with connection: server={};user id={};port={};database={};"
      "encrypt=true;trustServerCertificate=false",
      endpoint.host, c.Username, endpoint.port, c.InitialDatabase);
  std::shared_ptr<ssh::SshTunnel> newTunnel;
  if (c.EnableSSHTunnelling) {
    // The server as seen from the SSH host. db-lib dials TCP only, so the tunnel listens on a
    // loopback port that takes connections of this user only; the server's certificate is
    // then checked against the loopback address.
    auto o = ssh::TunnelOptionsFor(c, dataDirectory_);
    o.targetHost = endpoint.host;
    o.targetPort = endpoint.port;
    o.endpoint = ssh::TunnelEndpoint::kLoopbackTcp;
    o.logUrl = fmt::format("sqlserver://{}@{}:{}/{}", c.Username, endpoint.host, endpoint.port,
                           c.InitialDatabase);
    auto opened = ssh::SshTunnel::Open(o);
    if (!opened) return std::unexpected(opened.error());
    newTunnel = std::move(*opened);
    endpoint.host = "127.0.0.1";
    endpoint.port = newTunnel->LocalPort();
  }
  auto fail = [&](const Error& e) -> Status {
    Error err = newTunnel ? newTunnel->BehindTunnel(e) : e;
    LOG_ERROR("{}", err.Message());
    if (newTunnel) newTunnel->Close();
    return std::unexpected(err);
  };
  auto section = mssql::TdsSection::Register(endpoint);
  if (!section) return fail(section.error());
  mssql::TdsLogin login{c.Username, c.Password, c.InitialDatabase};
  auto newPool = std::make_shared<MssqlPool>(*section, login, 4);
  auto first = newPool->OpenOne();
  if (!first) return fail(first.error());
  auto pong = queryTexts(**first, kPingQuery, std::stop_token());
  if (!pong) return fail(pong.error());
  newPool->AddIdle(std::move(*first));
  std::shared_ptr<MssqlPool> old;
  std::shared_ptr<ssh::SshTunnel> oldTunnel;
  {
    std::lock_guard lock(stateMutex_);
    old = std::move(pool);
    pool = newPool;
    oldTunnel = std::exchange(tunnel, newTunnel);
  }
  if (old) old->Close();
  if (oldTunnel) oldTunnel->Close();
  return Ok();
}

Status MssqlAdapter::CloseConnection() {
  std::shared_ptr<MssqlPool> closing;
  std::shared_ptr<ssh::SshTunnel> closingTunnel;
  {
    std::lock_guard lock(stateMutex_);
    closing = std::move(pool);
    closingTunnel = std::move(tunnel);
  }
  if (closing) closing->Close();
  if (closingTunnel) closingTunnel->Close();
  return Ok();
}

Result<MssqlLease> MssqlAdapter::getConnection(std::stop_token ctx) {
  std::shared_ptr<MssqlPool> current;
  {
    std::lock_guard lock(stateMutex_);
    current = pool;
    // A dropped tunnel fails the request at once, as a lost connection.
    if (tunnel) {
      if (auto alive = tunnel->CheckAlive(); !alive) return std::unexpected(alive.error());
    }
  }
  if (!current) return Fail("not connected to the database");
  return current->Acquire(ctx);
}

std::pair<std::string, std::string> MssqlAdapter::resolveTable(const std::string& table) const {
  std::lock_guard lock(stateMutex_);
  if (auto it = qualifiedTables.find(table); it != qualifiedTables.end()) return it->second;
  return {std::string(), table};
}

void MssqlAdapter::RunQuery(const Query& query, QueryResultHandler& handler) {
  auto start = Clock::now();
  auto ctx = query.Context;
  auto fail = [&](const std::string& message) {
    std::string text = ctx.stop_requested() ? std::string(kQueryCanceled) : message;
    LOG_ERROR("{}", message);
    QueryResult r;
    r.SessionId = query.SessionId;
    r.QueryId = query.Id;
    r.ErrorMessage = text;
    handler.OnQueryResult(query.Id, std::move(r));
  };
  auto lease = getConnection(ctx);
  if (!lease) return fail(lease.error().Message());
  // This connection serves this text alone and is closed afterwards.
  lease->Detach();
  TdsConn& conn = **lease;
  if (auto sent = conn.Send(query.Content, ctx); !sent) {
    if (ctx.stop_requested()) conn.Cancel();
    return fail(sent.error().Message());
  }
  QueryResult result;
  result.Success = true;
  result.SessionId = query.SessionId;
  result.QueryId = query.Id;
  result.ExecutionTime = millisSince(start);
  result.ResultSet.emplace();
  int64_t totalRows = 0;
  for (;;) {
    auto next = conn.NextResult(ctx);
    if (!next) {
      if (ctx.stop_requested()) conn.Cancel();
      return fail(next.error().Message());
    }
    if (!*next) break;
    int columns = conn.Columns();
    QueryResultItem item;
    item.Columns.emplace();
    item.ColumnTypes.emplace();
    item.Data.emplace();
    if (columns == 0) {
      // A statement without a result set: an item only when it reports a row count.
      int64_t count = conn.Count();
      if (count < 0) continue;
      item.RowsAffected = count;
      result.ResultSet->push_back(std::move(item));
      continue;
    }
    std::vector<std::string> names;
    std::vector<std::string> types;
    for (int c = 1; c <= columns; ++c) {
      names.push_back(conn.ColumnName(c));
      types.push_back(conn.ColumnType(c));
    }
    CellRowBuilder row;
    for (int64_t n = 0;; ++n) {
      if ((n & 1023) == 0 && ctx.stop_requested()) {
        conn.Cancel();
        return fail(std::string(kQueryCanceled));
      }
      auto more = conn.NextRow(ctx);
      if (!more) {
        if (ctx.stop_requested()) conn.Cancel();
        return fail(more.error().Message());
      }
      if (!*more) break;
      for (int c = 1; c <= columns; ++c) {
        switch (conn.Kind(c)) {
          case ValueKind::kNull: row.Add(kNullMarker); break;
          case ValueKind::kText:
          case ValueKind::kBytes:
            conn.AppendRaw(c, row.Text());
            row.EndCell();
            break;
          case ValueKind::kOther:
            conn.AppendGeneric(c, row.Text());
            row.EndCell();
            break;
        }
      }
      item.Data->push_back(QueryResultRow{row.Finish()});
    }
    // Column names and types are those of the rows read: a result set without rows has none.
    if (!item.Data->empty()) {
      *item.Columns = std::move(names);
      for (auto& t : types) item.ColumnTypes->push_back({std::move(t)});
    }
    int64_t count = conn.Count();
    item.RowsAffected = count >= 0 ? count : static_cast<int64_t>(item.Data->size());
    totalRows += static_cast<int64_t>(item.Data->size());
    result.ResultSet->push_back(std::move(item));
  }
  LOG_INFO("Query result: {} result sets, {} rows, {} ms", result.ResultSet->size(), totalRows,
           millisSince(start));
  handler.OnQueryResult(query.Id, std::move(result));
}

Result<std::vector<std::string>> MssqlAdapter::getPrimaryKeysOfTable(std::stop_token ctx,
                                                                     MssqlLease& conn,
                                                                     const std::string& table) {
  auto [schema, name] = resolveTable(table);
  auto rows = queryTexts(*conn, MssqlPrimaryKeysQuery(schema, name), ctx);
  if (!rows) return std::unexpected(rows.error());
  std::vector<std::string> keys;
  for (auto& r : *rows) keys.push_back(r.empty() ? std::string() : std::move(r[0]));
  return keys;
}

void MssqlAdapter::GetTableData(std::stop_token ctx, const std::string& table,
                                const TableDataSortInfo& sort, int64_t offset, int64_t limit,
                                TableDataResultHandler& handler, const std::string& sessionId,
                                const std::string& queryId) {
  TableData data;
  data.SessionId = sessionId;
  data.QueryId = queryId;
  auto a = getConnection(ctx);
  if (!a) return handler.OnTableDataResult(failed(std::move(data), a.error().Message()));
  auto [schema, name] = resolveTable(table);
  std::string ref = MssqlTableReference(schema, name);
  // Count, page and keys share one connection: a request that held two pooled connections at
  // once could deadlock against other such requests at the pool's maximum.
  int64_t total = 0;
  if (auto count = queryTexts(**a, "SELECT COUNT_BIG(*) FROM " + ref, ctx);
      count && !count->empty() && !count->front().empty()) {
    total = std::strtoll(count->front()[0].c_str(), nullptr, 10);
  } else if (!count) {
    LOG_ERROR("{}", count.error().Message());
  }
  LOG_INFO("Total rows: {}", total);
  std::string sql = MssqlPageQuery(ref, sort, offset, limit);
  LOG_INFO("GetTableData query: {}", sql);
  TdsConn& conn = **a;
  if (auto sent = conn.Send(sql, ctx); !sent) {
    return handler.OnTableDataResult(failed(std::move(data), sent.error().Message()));
  }
  auto next = conn.NextResult(ctx);
  while (next && *next && conn.Columns() == 0) next = conn.NextResult(ctx);
  if (!next) return handler.OnTableDataResult(failed(std::move(data), next.error().Message()));
  if (!*next) {
    return handler.OnTableDataResult(failed(std::move(data), "the page query returned no rows"));
  }
  int columns = conn.Columns();
  data.ColumnNames.emplace();
  data.ColumnTypes.emplace();
  for (int c = 1; c <= columns; ++c) {
    data.ColumnNames->push_back(conn.ColumnName(c));
    data.ColumnTypes->push_back({conn.ColumnType(c)});
  }
  data.Data.emplace();
  CellRowBuilder row;
  for (;;) {
    auto more = conn.NextRow(ctx);
    if (!more) return handler.OnTableDataResult(failed(std::move(data), more.error().Message()));
    if (!*more) break;
    for (int c = 1; c <= columns; ++c) {
      switch (conn.Kind(c)) {
        case ValueKind::kNull: row.Add(kNullMarker); break;
        case ValueKind::kText:
          conn.AppendRaw(c, row.Text());
          row.EndCell();
          break;
        case ValueKind::kBytes:
          row.Text() += kBinaryMarker;
          conn.AppendByteList(c, row.Text());
          row.EndCell();
          break;
        case ValueKind::kOther:
          conn.AppendGeneric(c, row.Text());
          row.EndCell();
          break;
      }
    }
    data.Data->push_back(TableDataRow{row.Finish()});
  }
  // Read what is left of the batch so the connection can serve the next request.
  for (;;) {
    auto rest = conn.NextResult(ctx);
    if (!rest) return handler.OnTableDataResult(failed(std::move(data), rest.error().Message()));
    if (!*rest) break;
    while (true) {
      auto r = conn.NextRow(ctx);
      if (!r) return handler.OnTableDataResult(failed(std::move(data), r.error().Message()));
      if (!*r) break;
    }
  }
  auto keys = getPrimaryKeysOfTable(ctx, *a, table);
  if (!keys) {
    LOG_ERROR("cannot get primary key of table {}: {}", table, keys.error().Message());
    return handler.OnTableDataResult(failed(std::move(data), keys.error().Message()));
  }
  data.PrimaryKeys = std::move(*keys);
  data.Offset = offset;
  data.Limit = limit;
  data.TotalRows = total;
  data.Success = true;
  handler.OnTableDataResult(std::move(data));
}

void MssqlAdapter::GetServerInfo(std::stop_token ctx, ServerInfoResultHandler& handler,
                                 const std::string& sessionId, const std::string& sourceMessageId,
                                 bool refresh) {
  {
    std::lock_guard lock(stateMutex_);
    if (!pool) {
      LOG_WARN("Mssql client is not initialized");
      ServerInfo info;
      info.ErrorMessage = "not connected to the database";
      handler.OnServerInfoResult(std::move(info), sessionId, sourceMessageId);
      return;
    }
  }
  LOG_INFO("GetServerInfo");
  auto fail = [&](const std::string& message) {
    LOG_ERROR("{}", message);
    ServerInfo info;
    info.ErrorMessage = message;
    handler.OnServerInfoResult(std::move(info), sessionId, sourceMessageId);
  };
  auto conn = getConnection(ctx);
  if (!conn) return fail(conn.error().Message());
  auto tables = queryTexts(**conn, kMssqlServerInfoQuery, ctx);
  if (!tables) return fail(tables.error().Message());
  Database db;
  db.Tables.emplace();
  db.Views.emplace();
  std::map<std::string, std::pair<std::string, std::string>> qualified;
  for (auto& r : *tables) {
    LOG_INFO("GetServerInfo loop");
    if (r.size() < 4) return fail("unexpected server information row");
    Table t;
    bool isDefault = r[2] == "1";
    t.Name = isDefault ? r[1] : r[0] + "." + r[1];
    if (!isDefault) qualified.emplace(t.Name, std::make_pair(r[0], r[1]));
    t.TableSizeBytes = std::strtoll(r[3].c_str(), nullptr, 10);
    t.Fields.emplace();
    db.Tables->push_back(std::move(t));
  }
  {
    std::lock_guard lock(stateMutex_);
    qualifiedTables = std::move(qualified);
  }
  std::string databaseSize = "0";
  if (auto used = queryTexts(**conn, kSpaceUsedQuery, ctx); !used) {
    LOG_ERROR("{}", used.error().Message());
  } else {
    for (auto& r : *used) {
      if (r.size() < 2) continue;
      if (auto bytes = MssqlDatabaseSizeBytes(r[1])) databaseSize = *bytes;
    }
  }
  std::string version, productVersion;
  if (auto v = queryTexts(**conn, kVersionQuery, ctx); !v) {
    LOG_ERROR("{}", v.error().Message());
  } else if (!v->empty() && v->front().size() >= 2) {
    version = v->front()[0];
    productVersion = v->front()[1];
  }
  ServerInfo info;
  info.Success = true;
  info.Databases.emplace();
  info.Databases->push_back(std::move(db));
  info.ExtendedParams.emplace();
  (*info.ExtendedParams)["DatabaseSize"] = JsonAny(databaseSize);
  (*info.ExtendedParams)["Version"] = JsonAny(version);
  (*info.ExtendedParams)["ProductVersion"] = JsonAny(productVersion);
  LOG_INFO("GetServerInfo result: {} tables, database size {}",
           info.Databases->front().Tables->size(), databaseSize);
  handler.OnServerInfoResult(std::move(info), sessionId, sourceMessageId);
}

void MssqlAdapter::GetObject(std::stop_token, const std::string& key, ObjectResultHandler& handler,
                             const std::string& sessionId, const std::string& queryId) {
  ObjectResult r;
  r.Key = key;
  r.SessionId = sessionId;
  r.QueryId = queryId;
  r.Success = false;
  r.ErrorMessage = "not implemented";
  handler.OnObjectResult(std::move(r));
}

void MssqlAdapter::GetTableSchema(std::stop_token, const std::string&, TableSchemaResultHandler&,
                                  const std::string&, const std::string&) {}

void MssqlAdapter::SaveTableChanges(std::stop_token, const std::string&,
                                    const std::vector<std::string>&, const Rows&,
                                    const std::vector<UpdateRowInfo>&,
                                    const std::vector<KeyValues>&, DatabaseActionResultHandler&,
                                    const std::string&, const std::string&) {}

void MssqlAdapter::AddNewRecordsToTable(std::stop_token, const std::string&,
                                        const std::vector<std::string>&, const Rows&,
                                        DatabaseActionResultHandler&, const std::string&,
                                        const std::string&) {}

Result<std::string> MssqlAdapter::GetSaveTableChangesSQL(std::stop_token, const std::string&,
                                                         const std::vector<std::string>&,
                                                         const Rows&,
                                                         const std::vector<UpdateRowInfo>&,
                                                         const std::vector<KeyValues>&) {
  return std::string();
}

Result<std::string> MssqlAdapter::GetSchemaChangeSQLPreview(const std::string&, const TableSchema&,
                                                            const TableSchema&) {
  return std::string();
}

Result<std::string> MssqlAdapter::ShowNewRecordsSQL(std::stop_token, const std::string&,
                                                    const std::vector<std::string>&, const Rows&) {
  return std::string();
}

}  // namespace talu
