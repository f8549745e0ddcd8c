#include "adapters/sqlite/sqlite_adapter.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <unordered_map>

#include "adapters/sql_quote.h"
#include "adapters/sqlite/sqlite_pool.h"
#include "adapters/sqlite/sqlite_row_reader.h"
#include "adapters/sqlite/sqlite_statements.h"
#include "adapters/sqlite/sqlite_table_columns.h"
#include "core/log.h"
#include "core/uuid.h"

namespace talu {

using sqlite::BlobForm;
using sqlite::SqliteCancelBinding;
using sqlite::SqliteLease;
using sqlite::SqliteRowReader;

namespace {

// The id of a listed view names its kind (as the other adapters' ids do).
constexpr std::string_view kViewIdPrefix = "view:";
// Every table and view with the text that defines it.
constexpr const char* kServerObjectsQuery =
    "SELECT name,0,type,sql FROM sqlite_master WHERE type IN ('table','view') AND name NOT "
    "LIKE 'sqlite_%' UNION ALL SELECT name,0,type,sql FROM sqlite_temp_master WHERE type IN "
    "('table','view') ORDER BY 1";
// The same listing without the tables' definitions, when no columns are asked for; a view keeps
// its definition, which the tree shows.
constexpr const char* kServerNamesQuery =
    "SELECT name,0,type,iif(type='view',sql,NULL) FROM sqlite_master WHERE type IN "
    "('table','view') AND name NOT LIKE 'sqlite_%' UNION ALL SELECT name,0,type,"
    "iif(type='view',sql,NULL) FROM sqlite_temp_master WHERE type IN ('table','view') ORDER BY 1";
// The columns of one object, and its foreign keys, as the engine reports them: for the objects
// whose definition the schema reader leaves to the engine (views, virtual tables and the like).
constexpr const char* kObjectColumnsQuery = "SELECT name, type FROM pragma_table_info(?1)";
constexpr const char* kObjectKeysQuery =
    "SELECT \"from\", \"table\", \"to\" FROM pragma_foreign_key_list(?1) ORDER BY id, seq";
constexpr const char* kVersionQuery = "select sqlite_version();";
constexpr const char* kConnectCheck = "select 42;";
// The key columns of a table's indexes, one row per index and column, the primary key's first.
constexpr const char* kIndexesQuery =
    "SELECT l.name, l.\"unique\", l.origin = 'pk', i.name FROM pragma_index_list(?1) l "
    "JOIN pragma_index_info(l.name) i ORDER BY l.origin <> 'pk', l.name, i.seqno";

using Clock = std::chrono::steady_clock;

std::string columnText(sqlite3_stmt* stmt, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  return text ? std::string(text, sqlite3_column_bytes(stmt, column)) : std::string();
}

// Runs `work` on the leased connection, or passes the failure to acquire one on. The lease goes
// back to the pool when the call's full expression ends, before any result is delivered.
template <class Work>
auto withLease(Result<SqliteLease> lease, Work work) -> decltype(work(*lease)) {
  if (!lease) return std::unexpected(lease.error());
  return work(*lease);
}

// The first column of the first row of `sql`, read by `get`; fails when there is no row.
template <class T, class Get>
Result<T> queryOne(sqlite3* db, std::string_view sql, std::stop_token ctx, Get get) {
  std::optional<T> value;
  auto ok = sqlite::ForEachStatement(db, sql, std::move(ctx), [&](sqlite3_stmt* stmt) -> Status {
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW && !value) value = get(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return sqlite::EngineError(db);
    return rc == SQLITE_ROW ? sqlite::StepToEnd(db, stmt) : Ok();
  });
  if (!ok) return std::unexpected(ok.error());
  if (!value) return Fail("no rows in result set");
  return std::move(*value);
}

Result<int64_t> queryInt(sqlite3* db, std::string_view sql, std::stop_token ctx) {
  return queryOne<int64_t>(db, sql, std::move(ctx),
                           [](sqlite3_stmt* s) { return sqlite3_column_int64(s, 0); });
}

// Steps one statement of a user's text into `rows`: its columns and rows, at most `maxRows` of
// them when that is above 0 (the rest is not read and the set is marked truncated), or for a
// statement without result columns the number of rows it changed. `accepted` gets the time at
// which the engine had run the statement up to its first row.
Status readStatement(sqlite3* db, sqlite3_stmt* stmt, ResultRowSink& rows, int64_t maxRows,
                     Clock::time_point start, int64_t& accepted) {
  SqliteRowReader reader(stmt, BlobForm::kLetterB);
  int64_t changesBefore = sqlite3_total_changes64(db);
  int rc = sqlite3_step(stmt);
  accepted = MillisSince(start);
  rows.BeginSet(reader.ColumnNames(), reader.ColumnTypes(), true);
  int64_t affected = 0;
  bool truncated = false;
  if (sqlite3_column_count(stmt) > 0) {
    for (int64_t n = 0; rc == SQLITE_ROW; rc = sqlite3_step(stmt), ++n) {
      if (maxRows > 0 && n == maxRows) {
        // The statement is finalized unfinished; the engine stops producing rows there.
        truncated = true;
        rc = SQLITE_DONE;
        break;
      }
      reader.EmitRow(rows);
    }
  } else if (rc == SQLITE_DONE && sqlite3_total_changes64(db) != changesBefore) {
    // sqlite3_changes keeps the count of the last INSERT, UPDATE or DELETE, so it only speaks
    // for this statement when the statement changed something.
    affected = sqlite3_changes64(db);
  }
  if (rc != SQLITE_DONE) return sqlite::EngineError(db);
  rows.EndSet(affected, truncated);
  return Ok();
}

// Every statement of the query's text, each giving one result set, in order.
Status runStatements(SqliteLease& lease, const Query& query, Clock::time_point start,
                     ResultRowSink& rows, QueryResult& result) {
  SqliteCancelBinding binding(lease, query.Context);
  sqlite3* db = lease.db();
  return sqlite::ForEachStatement(db, query.Content, query.Context, [&](sqlite3_stmt* stmt) {
    return readStatement(db, stmt, rows, query.MaxRows, start, result.ExecutionTime);
  });
}

// Names of the primary-key columns, in column order.
Result<std::vector<std::string>> getPrimaryKeysOfTable(sqlite3* db, std::stop_token ctx,
                                                       const std::string& table) {
  std::string sql = "PRAGMA table_info(" + sql_quote::Identifier(table) + ");";
  std::vector<std::string> keys;
  auto ok = sqlite::ForEachStatement(db, sql, std::move(ctx), [&](sqlite3_stmt* stmt) -> Status {
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      if (sqlite3_column_int64(stmt, 5) != 0) keys.push_back(columnText(stmt, 1));
    }
    return rc == SQLITE_DONE ? Ok() : sqlite::EngineError(db);
  });
  if (!ok) {
    LOG_ERROR("{}", ok.error().Message());
    return std::unexpected(ok.error());
  }
  return keys;
}

// Reads one page: columns, types, rows, primary keys and the table's row count.
Result<TableData> readTablePage(SqliteLease& lease, std::stop_token ctx, const std::string& table,
                                const std::string& condition, const std::string& pageQuery,
                                ResultRowSink* rows) {
  TableData data;
  sqlite3* db = lease.db();
  SqliteCancelBinding binding(lease, ctx);
  data.TotalRows =
      queryInt(db, "select count(*) from " + sql_quote::Identifier(table) + WhereClause(condition),
               ctx)
          .value_or(0);
  auto ok = sqlite::ForEachStatement(db, pageQuery, ctx, [&](sqlite3_stmt* stmt) -> Status {
    SqliteRowReader reader(stmt, BlobForm::kByteList);
    data.ColumnNames = reader.ColumnNames();
    data.ColumnTypes = reader.ColumnTypes();
    int rc;
    if (rows) {
      rows->BeginSet(data.ColumnNames, data.ColumnTypes, true);
      while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) reader.EmitRow(*rows);
      if (rc == SQLITE_DONE) rows->EndSet(0, false);
    } else {
      data.Data.emplace();
      while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        data.Data->push_back(TableDataRow{reader.Row()});
    }
    return rc == SQLITE_DONE ? Ok() : sqlite::EngineError(db);
  });
  if (!ok) return std::unexpected(ok.error());
  auto keys = getPrimaryKeysOfTable(db, ctx, table);
  if (!keys) {
    LOG_ERROR("cannot get primary key of table {}: {}", table, keys.error().Message());
    return std::unexpected(keys.error());
  }
  data.PrimaryKeys = std::move(*keys);
  return data;
}

using Statement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

Statement prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    raw = nullptr;
  }
  return Statement(raw, &sqlite3_finalize);
}

// Fills the fields of `table` through the engine's pragmas. A failure is logged and leaves the
// fields empty: the listing itself stays useful.
void readFieldsFromEngine(sqlite3* db, sqlite3_stmt* columns, sqlite3_stmt* keys,
                          const std::string& name, List<Field>& fields) {
  std::unordered_map<std::string, std::pair<std::string, std::string>> keyOf;
  sqlite3_reset(keys);
  sqlite3_bind_text(keys, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
  int rc;
  while ((rc = sqlite3_step(keys)) == SQLITE_ROW) {
    // The first listed key of a column is the one it shows.
    keyOf.try_emplace(columnText(keys, 0), columnText(keys, 1), columnText(keys, 2));
  }
  if (rc != SQLITE_DONE) LOG_ERROR("{}: {}", name, sqlite3_errmsg(db));
  sqlite3_reset(columns);
  sqlite3_bind_text(columns, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
  while ((rc = sqlite3_step(columns)) == SQLITE_ROW) {
    Field field;
    field.Name = columnText(columns, 0);
    field.Type = columnText(columns, 1);
    if (auto key = keyOf.find(field.Name); key != keyOf.end()) {
      field.FkTable = key->second.first;
      field.FkField = key->second.second;
    }
    fields->push_back(std::move(field));
  }
  if (rc != SQLITE_DONE) LOG_ERROR("{}: {}", name, sqlite3_errmsg(db));
}

// Lists tables and views into the one database entry, each with its columns when `withFields`
// (else their fields stay unset). The columns are read from the definitions the schema table
// holds; the engine is asked only for the definitions that reading leaves to it, since asking it
// costs a compiled statement per table.
Status listObjects(sqlite3* db, Database& database, bool withFields) {
  Statement stmt = prepare(db, withFields ? kServerObjectsQuery : kServerNamesQuery);
  if (!stmt) return sqlite::EngineError(db);
  sqlite3_stmt* raw = stmt.get();
  std::vector<size_t> askEngine, askEngineViews;
  int rc;
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    std::string name = columnText(raw, 0);
    std::string kind = columnText(raw, 2);
    if (kind == "table") {
      Table table;
      table.Name = std::move(name);
      if (!withFields) {
        database.Tables->push_back(std::move(table));
        continue;
      }
      table.Fields.emplace();
      auto* sql = reinterpret_cast<const char*>(sqlite3_column_text(raw, 3));
      auto columns =
          sql ? sqlite::ColumnsOfCreateTable(std::string_view(sql, sqlite3_column_bytes(raw, 3)))
              : std::nullopt;
      if (columns) {
        table.Fields->reserve(columns->size());
        for (auto& c : *columns) {
          Field field;
          field.Name = std::move(c.Name);
          field.Type = std::move(c.Type);
          field.FkTable = std::move(c.FkTable);
          field.FkField = std::move(c.FkField);
          table.Fields->push_back(std::move(field));
        }
      } else {
        askEngine.push_back(database.Tables->size());
      }
      database.Tables->push_back(std::move(table));
    } else if (kind == "view") {
      View view;
      view.Name = std::move(name);
      if (auto* sql = reinterpret_cast<const char*>(sqlite3_column_text(raw, 3)))
        view.Definition.assign(sql, static_cast<size_t>(sqlite3_column_bytes(raw, 3)));
      view.Id = std::string(kViewIdPrefix) + view.Name;
      if (!withFields) {
        database.Views->push_back(std::move(view));
        continue;
      }
      view.Fields.emplace();
      askEngineViews.push_back(database.Views->size());
      database.Views->push_back(std::move(view));
    } else {
      LOG_ERROR("unknown object type {}", kind);
    }
  }
  if (rc != SQLITE_DONE) LOG_ERROR("{}", sqlite3_errmsg(db));
  stmt.reset();
  if (askEngine.empty() && askEngineViews.empty()) return Ok();
  Statement columns = prepare(db, kObjectColumnsQuery);
  Statement keys = prepare(db, kObjectKeysQuery);
  if (!columns || !keys) {
    LOG_ERROR("{}", sqlite3_errmsg(db));
    return Ok();
  }
  for (size_t i : askEngine) {
    auto& table = (*database.Tables)[i];
    readFieldsFromEngine(db, columns.get(), keys.get(), table.Name, table.Fields);
  }
  for (size_t i : askEngineViews) {
    auto& view = (*database.Views)[i];
    readFieldsFromEngine(db, columns.get(), keys.get(), view.Name, view.Fields);
  }
  return Ok();
}

// One database entry listing every table and view (with their columns when `withFields`), and
// the engine's version.
Result<ServerInfo> readServerInfo(SqliteLease& lease, std::stop_token ctx, bool withFields) {
  SqliteCancelBinding binding(lease, ctx);
  Database database;
  database.Tables.emplace();
  database.Views.emplace();
  if (auto ok = listObjects(lease.db(), database, withFields); !ok)
    return std::unexpected(ok.error());
  auto version = queryOne<std::string>(lease.db(), kVersionQuery, ctx,
                                       [](sqlite3_stmt* s) { return columnText(s, 0); });
  ServerInfo info;
  // Moved in: a braced list would copy every table and field.
  info.Databases.emplace();
  info.Databases->push_back(std::move(database));
  info.ExtendedParams.emplace();
  (*info.ExtendedParams)["Version"] = boost::json::string(version.value_or(""));
  return info;
}

}  // namespace

SqliteAdapter::SqliteAdapter() = default;
SqliteAdapter::~SqliteAdapter() = default;

std::string SqliteTablePageQuery(const std::string& table, const TableDataSortInfo& sort,
                                 int64_t offset, int64_t limit, const std::string& condition) {
  std::string sql = "SELECT * FROM " + sql_quote::Identifier(table) + " " + WhereClause(condition);
  if (sort.HasSortInfo) {
    sql += " ORDER BY " + sql_quote::Identifier(sort.ColumnName) + " ";
    sql += sort.SortOrder == "ascending" ? "ASC " : "DESC ";
  }
  if (limit != -1) sql += fmt::format(" LIMIT {} OFFSET {}", limit, offset);
  return sql;
}

Status SqliteAdapter::Connect(std::stop_token ctx, const Connection& connection) {
  auto pool = sqlite::SqlitePool::Open(connection.InitialDatabase);
  if (!pool) {
    LOG_ERROR("{}", pool.error().Message());
    return std::unexpected(pool.error());
  }
  conn = std::move(*pool);
  auto lease = conn->Acquire(ctx);
  Status ok = lease ? Ok() : Status(std::unexpected(lease.error()));
  if (lease) {
    SqliteCancelBinding binding(*lease, ctx);
    auto answer = queryInt(lease->db(), kConnectCheck, ctx);
    if (!answer) ok = std::unexpected(answer.error());
  }
  if (!ok) LOG_ERROR("{}", ok.error().Message());
  return ok;
}

Result<SqliteLease> SqliteAdapter::acquire(std::stop_token ctx) {
  if (!conn) return Fail("database is closed");
  return conn->Acquire(std::move(ctx));
}

Status SqliteAdapter::CloseConnection() {
  if (!conn) return Ok();
  return conn->Close();
}

QueryRun SqliteAdapter::RunStatements(const Query& query, ResultRowSink& rows) {
  auto start = Clock::now();
  QueryResult result;
  Status ok = withLease(acquire(query.Context), [&](SqliteLease& lease) {
    return runStatements(lease, query, start, rows, result);
  });
  if (!ok) {
    LOG_ERROR("{}", ok.error().Message());
    return std::unexpected(QueryFailure{ok.error().Message()});
  }
  return result;
}

Result<TableData> SqliteAdapter::ReadTablePage(std::stop_token ctx, const std::string& table,
                                               const std::string& condition,
                                               const std::string& pageQuery, ResultRowSink* rows) {
  return withLease(acquire(ctx), [&](SqliteLease& lease) {
    return readTablePage(lease, ctx, table, condition, pageQuery, rows);
  });
}

Result<ServerInfo> SqliteAdapter::ReadServerInfo(std::stop_token ctx, bool withFields) {
  return withLease(acquire(ctx),
                   [&](SqliteLease& lease) { return readServerInfo(lease, ctx, withFields); });
}

Result<TableSchema> SqliteAdapter::ReadTableSchema(std::stop_token ctx, const std::string& table) {
  return withLease(acquire(ctx), [&](SqliteLease& lease) -> Result<TableSchema> {
    SqliteCancelBinding binding(lease, ctx);
    sqlite3* db = lease.db();
    TableSchema schema;
    schema.Columns.emplace();
    // Key columns by their place in the key (the pk column of table_info counts from 1).
    std::vector<std::pair<int64_t, std::string>> keys;
    std::string sql = "PRAGMA table_info(" + sql_quote::Identifier(table) + ");";
    auto ok = sqlite::ForEachStatement(db, sql, ctx, [&](sqlite3_stmt* stmt) -> Status {
      int rc;
      while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        ColumnInfo col;
        col.Id = NewUUID();
        col.Name = columnText(stmt, 1);
        col.Type = columnText(stmt, 2);
        col.DefaultValue =
            sqlite3_column_type(stmt, 4) == SQLITE_NULL ? "NULL" : columnText(stmt, 4);
        if (int64_t place = sqlite3_column_int64(stmt, 5); place != 0)
          keys.emplace_back(place, col.Name);
        schema.Columns->push_back(std::move(col));
      }
      return rc == SQLITE_DONE ? Ok() : sqlite::EngineError(db);
    });
    if (!ok) return std::unexpected(ok.error());
    if (schema.Columns->empty()) return Fail("no such table: {}", table);
    std::sort(keys.begin(), keys.end());
    schema.PrimaryKeys.emplace();
    for (auto& [place, name] : keys) schema.PrimaryKeys->push_back(std::move(name));
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, kIndexesQuery, -1, &raw, nullptr) != SQLITE_OK)
      return sqlite::EngineError(db);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, &sqlite3_finalize);
    sqlite3_bind_text(raw, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
    schema.Indexes.emplace();
    auto& indexes = *schema.Indexes;
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
      std::string name = columnText(raw, 0);
      if (indexes.empty() || indexes.back().Name != name) {
        IndexInfo index;
        index.Name = std::move(name);
        index.Unique = sqlite3_column_int(raw, 1) != 0;
        index.Primary = sqlite3_column_int(raw, 2) != 0;
        index.Columns.emplace();
        indexes.push_back(std::move(index));
      }
      indexes.back().Columns->push_back(columnText(raw, 3));
    }
    if (rc != SQLITE_DONE) return sqlite::EngineError(db);
    return schema;
  });
}

// The whole text is one transaction: a failing statement leaves the table as it was, so the
// user can mend a batch of changes and apply it again without writing any row twice.
Status SqliteAdapter::Execute(std::stop_token ctx, const std::string& sql) {
  return withLease(acquire(ctx), [&](SqliteLease& lease) -> Status {
    SqliteCancelBinding binding(lease, ctx);
    sqlite3* db = lease.db();
    if (auto begun = sqlite::Execute(db, "BEGIN", ctx); !begun) return begun;
    Status applied = sqlite::Execute(db, sql, ctx);
    if (applied) applied = sqlite::Execute(db, "COMMIT", ctx);
    if (!applied && !sqlite3_get_autocommit(db)) {
      // Rolled back even after a cancel: the stop token must not keep the rollback from running.
      if (auto undone = sqlite::Execute(db, "ROLLBACK", std::stop_token{}); !undone)
        LOG_ERROR("Cannot roll back the table changes: {}", undone.error().Message());
    }
    return applied;
  });
}

std::string SqliteAdapter::TablePageQuery(const std::string& table, const TableDataSortInfo& sort,
                                          const std::string& condition, int64_t offset,
                                          int64_t limit) const {
  return SqliteTablePageQuery(table, sort, offset, limit, condition);
}

}  // namespace talu
