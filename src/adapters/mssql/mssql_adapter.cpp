/*
 * Implements the SQL Server adapter. Connect builds a pool of TDS connections, optionally reached
 * through an SSH tunnel, and each request leases one connection from it. User query texts are
 * streamed set by set to a row sink by streamRun, on a connection detached from the pool. Table
 * pages run the count, the page query and the primary-key query in that order on a single lease.
 * Schema and server information read whole results as text rows through queryTexts. ReadServerInfo
 * refreshes qualifiedTables, which resolveTable consults for every later request; stateMutex_
 * guards the pool, the tunnel and that map, and the pool and tunnel are swapped under the lock but
 * closed outside it.
 */
#include "adapters/mssql/mssql_adapter.h"

#include <fmt/format.h>

#include <cstdlib>

#include "adapters/mssql/mssql_pool.h"
#include "adapters/mssql/tds_conn.h"
#include "adapters/sql_quote.h"
#include "adapters/ssh/ssh_tunnel.h"
#include "core/log.h"
#include "core/uuid.h"

namespace talu {

using mssql::MssqlLease;
using mssql::MssqlPool;
using mssql::TdsConn;
using mssql::ValueKind;

// Gives one row per user table (is_ms_shipped = 0): schema, table, 1 when the schema is the
// caller's default schema, and allocated bytes as total pages times 8192. ReadServerInfo reads the
// four columns by position, so their order must stay as written.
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

// ReadServerInfo passes the second cell of each row, such as "16.00 MB", to
// MssqlDatabaseSizeBytes.
constexpr const char* kSpaceUsedQuery = "EXEC sp_spaceused @oneresultset = 1;";
// Two columns, read by position as the Version and ProductVersion parameters.
constexpr const char* kVersionQuery =
    "SELECT @@VERSION, CAST(SERVERPROPERTY('ProductVersion') AS nvarchar(128));";
// Connect runs this on the first connection so that a failing login or server leaves the previous
// pool in place.
constexpr const char* kPingQuery = "SELECT 1;";

using Clock = std::chrono::steady_clock;

// Table edits are off and table schemas on; a request for a single object is refused with the
// given text.
constexpr SqlAdapterFeatures kFeatures{
    .tableEdits = false, .tableSchemas = true, .objectRefusal = "not implemented"};

std::string bracket(const std::string& name) {
  return sql_quote::Identifier(name, sql_quote::IdentifierStyle::kSquareBrackets);
}

// The N prefix makes the literal a national string in T-SQL, so names outside the database's code
// page compare correctly with catalog names.
std::string nLiteral(const std::string& text) {
  return "N" + sql_quote::Literal(text);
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
    // A result without columns (a statement's row count) and every result after the first one with
    // columns is read and dropped. For "UPDATE t ...; SELECT a; SELECT b" only the rows of SELECT
    // a come back, and the connection is left with nothing unread.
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
      // Sized up front, so a NULL column keeps its position as an empty string; callers cannot
      // tell NULL from empty text.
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

// How the cells of a row are written.
enum class BytesAs {
  kRaw,       // a byte string's raw bytes taken as text (query results)
  kByteList,  // the binary marker and the byte list (table pages)
};

// Passes the current row of `conn` to `rows`; `cell` is a buffer kept between rows.
void emitRow(TdsConn& conn, int columns, BytesAs bytes, std::string& cell, ResultRowSink& rows) {
  // Unlike queryTexts, NULL becomes kNullMarker here. The cell is cleared for each column because
  // the Append calls add to what the cell already holds.
  rows.BeginRow();
  for (int c = 1; c <= columns; ++c) {
    cell.clear();
    switch (conn.Kind(c)) {
      case ValueKind::kNull: cell = kNullMarker; break;
      case ValueKind::kText: conn.AppendRaw(c, cell); break;
      case ValueKind::kBytes:
        if (bytes == BytesAs::kRaw) {
          conn.AppendRaw(c, cell);
        } else {
          // The marker and the byte list end up in one cell, after which the cell can no longer be
          // taken as text.
          cell = kBinaryMarker;
          conn.AppendByteList(c, cell);
        }
        break;
      case ValueKind::kOther: conn.AppendGeneric(c, cell); break;
    }
    rows.AddCell(cell);
  }
  rows.EndRow();
}

// How one run went, for the log.
struct RunCounts {
  // The counts are used only for the log line of RunStatements.
  int64_t sets = 0;
  int64_t rows = 0;
};

// Reads the results of the batch just sent and passes each to `rows`: a result with columns
// as a set whose column names and types are given only when it has rows, a statement without
// columns as a set without columns only when it reports a row count. A set that reaches
// `maxRows` (when above 0) is cut there: the batch is cancelled on the server and nothing
// more is read. A server error, a lost connection or a cancellation ends the run.
Result<RunCounts> streamRun(TdsConn& conn, std::stop_token ctx, int64_t maxRows,
                            ResultRowSink& rows) {
  RunCounts counts;
  // Names for sets that are reported without columns.
  const std::vector<std::string> none;
  std::string cell;
  for (;;) {
    auto next = conn.NextResult(ctx);
    if (!next) return std::unexpected(next.error());
    if (!*next) return counts;
    int columns = conn.Columns();
    if (columns == 0) {
      int64_t count = conn.Count();
      // A negative count means the statement reported no row count. It is skipped and not counted
      // as a set.
      if (count < 0) continue;
      ++counts.sets;
      rows.BeginSet(none, std::vector<TableColumnType>{}, true);
      rows.EndSet(count, false);
      continue;
    }
    std::vector<std::string> names;
    std::vector<TableColumnType> types;
    for (int c = 1; c <= columns; ++c) {
      names.push_back(conn.ColumnName(c));
      types.push_back({conn.ColumnType(c)});
    }
    // The first row is read before BeginSet, so column names and types are passed only when the
    // set has a row; an empty SELECT arrives as a set without columns.
    auto more = conn.NextRow(ctx);
    if (!more) return std::unexpected(more.error());
    ++counts.sets;
    if (*more) {
      rows.BeginSet(std::move(names), std::move(types), true);
    } else {
      rows.BeginSet(none, std::vector<TableColumnType>{}, true);
    }
    int64_t n = 0;
    for (; *more; ++n) {
      // The check comes before each row is emitted. With maxRows 2 and 5 rows, rows 0 and 1 are
      // emitted, and at n == 2 a third row is pending, so the set ends cut at 2. With maxRows 5
      // and 5 rows, the loop ends at n == 5 because no row is left, so the set is not marked cut.
      if (maxRows > 0 && n == maxRows) {
        // More rows than the limit: stop the batch on the server rather than read on.
        LOG_INFO("Result cut at {} rows", maxRows);
        conn.Cancel();
        rows.EndSet(n, true);
        counts.rows += n;
        return counts;
      }
      // Checking at n = 0, 1024, 2048, ... keeps the stop check off the per-row path.
      if ((n & 1023) == 0 && ctx.stop_requested()) {
        conn.Cancel();
        return Fail("{}", kQueryCanceledMessage);
      }
      emitRow(conn, columns, BytesAs::kRaw, cell, rows);
      more = conn.NextRow(ctx);
      if (!more) return std::unexpected(more.error());
    }
    int64_t count = conn.Count();
    // The server's row count is preferred; when it is negative, the number of rows read is used.
    rows.EndSet(count >= 0 ? count : n, false);
    counts.rows += n;
  }
}

// Reads what is left of the batch so the connection can serve the next request.
Status drainResults(TdsConn& conn, std::stop_token ctx) {
  // Every remaining result and row is consumed; an error on the way is returned and leaves the
  // connection unread.
  for (;;) {
    auto rest = conn.NextResult(ctx);
    if (!rest) return std::unexpected(rest.error());
    if (!*rest) return Ok();
    for (;;) {
      auto r = conn.NextRow(ctx);
      if (!r) return std::unexpected(r.error());
      if (!*r) break;
    }
  }
}

}  // namespace

// An empty schema gives the bare quoted name, which the server resolves in the caller's default
// schema. ("sales", "items") gives the two quoted parts joined by a dot.
std::string MssqlTableReference(const std::string& schema, const std::string& table) {
  if (schema.empty()) return bracket(table);
  return bracket(schema) + "." + bracket(table);
}

std::string MssqlPageQuery(const std::string& ref, const TableDataSortInfo& sort, int64_t offset,
                           int64_t limit, const std::string& condition) {
  // The condition is wrapped in parentheses, so an OR inside it stays apart from anything added
  // later.
  std::string sql = "SELECT * FROM " + ref;
  if (!condition.empty()) sql += " WHERE (" + condition + ")";
  // OFFSET ... FETCH requires ORDER BY in SQL Server. Without sort info, "(SELECT NULL)" meets
  // that rule but leaves the row order unspecified.
  sql += " ORDER BY ";
  if (sort.HasSortInfo) {
    sql += bracket(sort.ColumnName);
    // Any order text other than "descending" sorts ascending.
    sql += sort.SortOrder == "descending" ? " DESC" : " ASC";
  } else {
    sql += "(SELECT NULL)";
  }
  // A limit of -1 reads the whole table. For example, "[items]" with offset 1 and limit 2 gives
  // "SELECT * FROM [items] ORDER BY (SELECT NULL) OFFSET 1 ROWS FETCH NEXT 2 ROWS ONLY".
  if (limit != -1) sql += fmt::format(" OFFSET {} ROWS FETCH NEXT {} ROWS ONLY", offset, limit);
  return sql;
}

std::string MssqlPrimaryKeysQuery(const std::string& schema, const std::string& table) {
  // Keeps the key-usage rows whose constraint, looked up by its quoted schema and name, is a
  // primary key. Columns come in key order, and an empty schema matches the caller's default
  // schema through SCHEMA_NAME().
  return "SELECT COLUMN_NAME FROM INFORMATION_SCHEMA.KEY_COLUMN_USAGE WHERE "
         "OBJECTPROPERTY(OBJECT_ID(QUOTENAME(CONSTRAINT_SCHEMA) + '.' + "
         "QUOTENAME(CONSTRAINT_NAME)), 'IsPrimaryKey') = 1 AND TABLE_NAME = " +
         nLiteral(table) + " AND TABLE_SCHEMA = " +
         (schema.empty() ? std::string("SCHEMA_NAME()") : nLiteral(schema)) +
         " ORDER BY ORDINAL_POSITION";
}

// The object a table name of a request stands for, as OBJECT_ID reads it.
std::string objectIdOf(const std::string& schema, const std::string& table) {
  // For a table that does not exist, OBJECT_ID yields NULL, so "object_id = NULL" matches nothing
  // and both catalog queries return no rows.
  return "OBJECT_ID(" + nLiteral(MssqlTableReference(schema, table)) + ")";
}

// max_length is in bytes and is -1 for the max types. The third column is the default's definition
// text, or NULL when the column has none.
std::string MssqlColumnsQuery(const std::string& schema, const std::string& table) {
  // The type as it is declared: lengths of character and binary types (in characters for the
  // national ones, "max" for the large ones), precision and scale of exact numbers.
  return "SELECT c.name, CASE WHEN t.name IN ('varchar', 'char', 'varbinary', 'binary') THEN "
         "t.name + '(' + CASE WHEN c.max_length = -1 THEN 'max' ELSE CAST(c.max_length AS "
         "varchar(5)) END + ')' WHEN t.name IN ('nvarchar', 'nchar') THEN t.name + '(' + CASE "
         "WHEN c.max_length = -1 THEN 'max' ELSE CAST(c.max_length / 2 AS varchar(5)) END + ')' "
         "WHEN t.name IN ('decimal', 'numeric') THEN t.name + '(' + CAST(c.precision AS "
         "varchar(3)) + ',' + CAST(c.scale AS varchar(3)) + ')' ELSE t.name END, "
         "OBJECT_DEFINITION(c.default_object_id) FROM sys.columns c JOIN sys.types t ON "
         "t.user_type_id = c.user_type_id WHERE c.object_id = " +
         objectIdOf(schema, table) + " ORDER BY c.column_id";
}

std::string MssqlIndexesQuery(const std::string& schema, const std::string& table) {
  // Included columns are left out, so only key columns are listed. Rows of one index are adjacent,
  // which ReadTableSchema relies on to group them.
  return "SELECT i.name, i.is_unique, i.is_primary_key, COL_NAME(ic.object_id, ic.column_id) "
         "FROM sys.indexes i JOIN sys.index_columns ic ON ic.object_id = i.object_id AND "
         "ic.index_id = i.index_id WHERE i.object_id = " +
         objectIdOf(schema, table) +
         " AND ic.is_included_column = 0 ORDER BY i.is_primary_key DESC, i.name, ic.key_ordinal";
}

std::optional<std::string> MssqlDatabaseSizeBytes(std::string_view text) {
  // "16.00 MB" becomes "16.00", which parses to 16 and gives 16 × 1024 × 1024, "16777216.00". Text
  // without the suffix is parsed as is, and any character left after the number gives nothing.
  if (text.ends_with(" MB")) text.remove_suffix(3);
  if (text.empty()) return std::nullopt;
  std::string s(text);
  char* end = nullptr;
  double mb = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size()) return std::nullopt;
  return fmt::format("{:.2f}", mb * 1024 * 1024);
}

MssqlAdapter::MssqlAdapter() : SqlAdapter(kFeatures) {}
MssqlAdapter::MssqlAdapter(std::string dataDirectory)
    : SqlAdapter(kFeatures), dataDirectory_(std::move(dataDirectory)) {}

// Closes the pool, then the tunnel, through the same path as CloseConnection.
MssqlAdapter::~MssqlAdapter() {
  CloseConnection();
}

Status MssqlAdapter::Connect(std::stop_token ctx, const Connection& c) {
  // SQL Server's own notation "host,port" names the port (the connection form has no port
  // field for SQL Server; the port field may still hold another form's default).
  std::string host = c.Hostname;
  std::string portText = c.Port;
  // The last comma splits the host: "db.local,1444" gives host "db.local" and port text "1444",
  // which overrides c.Port.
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
  // An empty host name dials localhost.
  endpoint.host = host.empty() ? "localhost" : host;
  endpoint.port = *port;
  // The server's certificate is verified against this CA file.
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
    // Once the tunnel is open, the connection dials its loopback port instead of the server.
    endpoint.host = "127.0.0.1";
    endpoint.port = newTunnel->LocalPort();
  }
  // Each later failure closes the new tunnel and, when tunnelled, rewords the error through it.
  // The current pool and tunnel are touched only after the ping has succeeded.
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
  // A default stop_token can never be stopped, so this check cannot be cancelled through ctx.
  auto pong = queryTexts(**first, kPingQuery, std::stop_token());
  if (!pong) return fail(pong.error());
  // The checked connection goes back to the pool for the first request to reuse.
  newPool->AddIdle(std::move(*first));
  std::shared_ptr<MssqlPool> old;
  std::shared_ptr<ssh::SshTunnel> oldTunnel;
  {
    // The swap happens under the lock; closing happens outside it, so a slow close does not block
    // other requests. The old pool is closed before the old tunnel its connections may run
    // through.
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
  // After this, pool and tunnel are null, so a second call or the destructor finds nothing to
  // close.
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

// The pool pointer is copied under the lock, which keeps the pool alive if Connect or
// CloseConnection replaces it meanwhile. Acquire runs outside the lock because it may wait.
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

// Before any server information has been read the map is empty, and "sales.items" is taken as a
// bare name in the default schema. After a listing, it maps to ("sales", "items").
std::pair<std::string, std::string> MssqlAdapter::resolveTable(const std::string& table) const {
  std::lock_guard lock(stateMutex_);
  if (auto it = qualifiedTables.find(table); it != qualifiedTables.end()) return it->second;
  return {std::string(), table};
}

QueryRun MssqlAdapter::RunStatements(const Query& query, ResultRowSink& rows) {
  auto start = Clock::now();
  auto ctx = query.Context;
  // The text the user sees: the fixed one when the request was cancelled.
  auto failed = [&](const Error& error) -> QueryRun {
    LOG_ERROR("{}", error.Message());
    std::string text = ctx.stop_requested() ? std::string(kQueryCanceledMessage) : error.Message();
    return std::unexpected(QueryFailure{std::move(text)});
  };
  auto lease = getConnection(ctx);
  if (!lease) return failed(lease.error());
  // This connection serves this text alone and is closed afterwards.
  lease->Detach();
  TdsConn& conn = **lease;
  if (auto sent = conn.Send(query.Content, ctx); !sent) {
    // On cancellation the batch is also stopped on the server before the lease is given up.
    if (ctx.stop_requested()) conn.Cancel();
    return failed(sent.error());
  }
  QueryResult result;
  // Measured once the text is sent, before any result is read. The returned result carries only
  // this time, because every row goes to the sink.
  result.ExecutionTime = MillisSince(start);
  auto counts = streamRun(conn, ctx, query.MaxRows, rows);
  if (!counts) {
    if (ctx.stop_requested()) conn.Cancel();
    return failed(counts.error());
  }
  LOG_INFO("Query result: {} result sets, {} rows, {} ms", counts->sets, counts->rows,
           MillisSince(start));
  return result;
}

Result<std::vector<std::string>> MssqlAdapter::getPrimaryKeysOfTable(std::stop_token ctx,
                                                                     MssqlLease& conn,
                                                                     const std::string& table) {
  // The name is resolved here again, so callers pass the request's table name, not a resolved one.
  auto [schema, name] = resolveTable(table);
  auto rows = queryTexts(*conn, MssqlPrimaryKeysQuery(schema, name), ctx);
  if (!rows) return std::unexpected(rows.error());
  std::vector<std::string> keys;
  // A row without cells adds an empty name, which keeps one entry per row.
  for (auto& r : *rows) keys.push_back(r.empty() ? std::string() : std::move(r[0]));
  return keys;
}

std::string MssqlAdapter::TablePageQuery(const std::string& table, const TableDataSortInfo& sort,
                                         const std::string& condition, int64_t offset,
                                         int64_t limit) const {
  auto [schema, name] = resolveTable(table);
  return MssqlPageQuery(MssqlTableReference(schema, name), sort, offset, limit, condition);
}

Result<TableData> MssqlAdapter::ReadTablePage(std::stop_token ctx, const std::string& table,
                                              const std::string& condition,
                                              const std::string& pageQuery, ResultRowSink* rows) {
  auto a = getConnection(ctx);
  if (!a) return std::unexpected(a.error());
  TdsConn& conn = **a;
  auto [schema, name] = resolveTable(table);
  // Count, page and keys share one connection: a request that held two pooled connections at
  // once could deadlock against other such requests at the pool's maximum.
  TableData data;
  // The count uses the same condition as the page query, so TotalRows counts only matching rows.
  std::string countQuery = "SELECT COUNT_BIG(*) FROM " + MssqlTableReference(schema, name);
  if (!condition.empty()) countQuery += " WHERE (" + condition + ")";
  auto count = queryTexts(conn, countQuery, ctx);
  // A failed count is only logged, and TotalRows keeps its default; a count that returns no row
  // leaves it the same way.
  if (count && !count->empty() && !count->front().empty()) {
    data.TotalRows = std::strtoll(count->front()[0].c_str(), nullptr, 10);
  } else if (!count) {
    LOG_ERROR("{}", count.error().Message());
  }
  LOG_INFO("Total rows: {}", data.TotalRows);
  LOG_INFO("GetTableData query: {}", pageQuery);
  if (auto sent = conn.Send(pageQuery, ctx); !sent) return std::unexpected(sent.error());
  auto next = conn.NextResult(ctx);
  while (next && *next && conn.Columns() == 0) next = conn.NextResult(ctx);
  if (!next) return std::unexpected(next.error());
  if (!*next) return Fail("the page query returned no rows");
  int columns = conn.Columns();
  data.ColumnNames.emplace();
  data.ColumnTypes.emplace();
  for (int c = 1; c <= columns; ++c) {
    data.ColumnNames->push_back(conn.ColumnName(c));
    data.ColumnTypes->push_back({conn.ColumnType(c)});
  }
  // Without a sink of the caller's, the rows are collected into the page.
  CollectingRowSink collected;
  // With a caller's sink, rows stream out and data.Data stays unset.
  ResultRowSink& sink = rows ? *rows : collected;
  sink.BeginSet(data.ColumnNames, data.ColumnTypes, true);
  std::string cell;
  for (;;) {
    auto more = conn.NextRow(ctx);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    emitRow(conn, columns, BytesAs::kByteList, cell, sink);
  }
  // The count passed here is 0, whatever number of rows was read.
  sink.EndSet(0, false);
  // Draining must come before the key query, which sends a new batch on the same connection.
  if (auto drained = drainResults(conn, ctx); !drained) return std::unexpected(drained.error());
  if (!rows) {
    data.Data.emplace();
    for (auto& item : collected.Take()) {
      for (auto& row : *item.Data) data.Data->push_back(TableDataRow{std::move(row.Row)});
    }
  }
  // A failure here fails the whole page, even though its rows may already have gone to the
  // caller's sink.
  auto keys = getPrimaryKeysOfTable(ctx, *a, table);
  if (!keys) {
    LOG_ERROR("cannot get primary key of table {}: {}", table, keys.error().Message());
    return std::unexpected(keys.error());
  }
  data.PrimaryKeys = std::move(*keys);
  return data;
}

Result<TableSchema> MssqlAdapter::ReadTableSchema(std::stop_token ctx, const std::string& table) {
  auto conn = getConnection(ctx);
  if (!conn) return std::unexpected(conn.error());
  auto [schema, name] = resolveTable(table);
  auto columns = queryTexts(**conn, MssqlColumnsQuery(schema, name), ctx);
  if (!columns) return std::unexpected(columns.error());
  TableSchema read;
  read.Columns.emplace();
  for (auto& r : *columns) {
    if (r.size() < 3) return Fail("unexpected column row");
    ColumnInfo col;
    // A new identifier is made on every read, so the same column gets a different Id each time.
    col.Id = NewUUID();
    col.Name = std::move(r[0]);
    col.Type = std::move(r[1]);
    // queryTexts reads NULL as empty; a default is never an empty text.
    col.DefaultValue = r[2].empty() ? "NULL" : std::move(r[2]);
    read.Columns->push_back(std::move(col));
  }
  // A table that does not exist has no columns, and no keys or indexes to look up.
  if (read.Columns->empty()) return read;
  auto keys = getPrimaryKeysOfTable(ctx, *conn, table);
  if (!keys) return std::unexpected(keys.error());
  read.PrimaryKeys = std::move(*keys);
  auto indexes = queryTexts(**conn, MssqlIndexesQuery(schema, name), ctx);
  if (!indexes) return std::unexpected(indexes.error());
  read.Indexes.emplace();
  for (auto& r : *indexes) {
    if (r.size() < 4) return Fail("unexpected index row");
    // Rows of one index are adjacent, so a change of name starts a new index. For example, rows
    // (IX, 0, 0, name) and (IX, 0, 0, created) give one index with columns name and created.
    if (read.Indexes->empty() || read.Indexes->back().Name != r[0]) {
      IndexInfo index;
      index.Name = r[0];
      // Either form of a set bit flag is accepted.
      index.Unique = r[1] == "true" || r[1] == "1";
      index.Primary = r[2] == "true" || r[2] == "1";
      index.Columns.emplace();
      read.Indexes->push_back(std::move(index));
    }
    read.Indexes->back().Columns->push_back(std::move(r[3]));
  }
  return read;
}

Result<ServerInfo> MssqlAdapter::ReadServerInfo(std::stop_token ctx, bool) {
  {
    std::lock_guard lock(stateMutex_);
    // Checked first only to log the warning; getConnection would fail the same way without it.
    if (!pool) {
      LOG_WARN("Mssql client is not initialized");
      return Fail("not connected to the database");
    }
  }
  LOG_INFO("GetServerInfo");
  auto conn = getConnection(ctx);
  if (!conn) return std::unexpected(conn.error());
  auto tables = queryTexts(**conn, kMssqlServerInfoQuery, ctx);
  if (!tables) return std::unexpected(tables.error());
  Database db;
  db.Tables.emplace();
  db.Views.emplace();
  std::map<std::string, std::pair<std::string, std::string>> qualified;
  for (auto& r : *tables) {
    LOG_INFO("GetServerInfo loop");
    if (r.size() < 4) return Fail("unexpected server information row");
    Table t;
    bool isDefault = r[2] == "1";
    // Tables of the default schema are listed by bare name. Others are listed as "schema.name" and
    // recorded so that resolveTable maps them back.
    t.Name = isDefault ? r[1] : r[0] + "." + r[1];
    if (!isDefault) qualified.emplace(t.Name, std::make_pair(r[0], r[1]));
    t.TableSizeBytes = std::strtoll(r[3].c_str(), nullptr, 10);
    t.Fields.emplace();
    db.Tables->push_back(std::move(t));
  }
  {
    std::lock_guard lock(stateMutex_);
    // The map is replaced as a whole, so names of tables that are gone stop resolving.
    qualifiedTables = std::move(qualified);
  }
  // Failures of the size and version queries are only logged, leaving "0" and empty texts. When
  // several rows parse, the last one wins.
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
  info.Databases.emplace();
  info.Databases->push_back(std::move(db));
  info.ExtendedParams.emplace();
  (*info.ExtendedParams)["DatabaseSize"] = JsonAny(databaseSize);
  (*info.ExtendedParams)["Version"] = JsonAny(version);
  (*info.ExtendedParams)["ProductVersion"] = JsonAny(productVersion);
  LOG_INFO("GetServerInfo result: {} tables, database size {}",
           info.Databases->front().Tables->size(), databaseSize);
  return info;
}

}  // namespace talu
