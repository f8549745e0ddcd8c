// The table operations of PgAdapter: table pages, primary keys, table schemas, server
// information, saves of edited pages and new records.
#include <fmt/format.h>

#include <string_view>
#include <unordered_map>

#include "adapters/postgres/pg_adapter.h"
#include "adapters/postgres/pg_conn.h"
#include "adapters/postgres/pg_page_cells.h"
#include "adapters/postgres/pg_pool.h"
#include "adapters/sql_quote.h"
#include "core/log.h"
#include "core/uuid.h"

namespace talu {

using pg::PgLease;
using pg::ResultPtr;

namespace {

constexpr const char* kPrimaryKeysQuery =
    "\n\t\t\tSELECT\n\t\t      a.attname as column_name\n\t\t    FROM   pg_index i\n\t\t    "
    "JOIN   pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY(i.indkey)\n\t\t    "
    "WHERE  i.indrelid = $1::regclass AND i.indisprimary\n\n\t";
// Whether a relation stores its rows itself (a table or a materialized view), so that its rows
// have a physical position ("ctid") to order by.
constexpr const char* kHasRowPositionsQuery =
    "select relkind in ('r', 'm') from pg_catalog.pg_class where oid = to_regclass($1)";
// The user's schemas are all but those of the server's own objects: PostgreSQL reserves the
// "pg_" prefix (catalog, toast and temporary schemas), and the standard information schema.
// The tables of every user schema, "public" first.
constexpr const char* kTablesQuery =
    "SELECT schemaname, tablename, "
    "pg_total_relation_size(format('%I.%I', schemaname, tablename)::regclass) "
    "FROM pg_catalog.pg_tables "
    "WHERE schemaname <> 'information_schema' AND schemaname !~ '^pg_' "
    "ORDER BY schemaname <> 'public', schemaname, tablename";
// The columns of every table of the user schemas in one catalog pass, each with the table and
// column its first foreign key (by name) refers to.
constexpr const char* kFieldsQuery =
    "SELECT n.nspname, c.relname, a.attname, pg_catalog.format_type(a.atttypid, a.atttypmod), "
    "fk.nsp, fk.tbl, fk.fcol FROM pg_catalog.pg_class c "
    "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "AND n.nspname <> 'information_schema' AND n.nspname !~ '^pg_' "
    "JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT "
    "a.attisdropped "
    "LEFT JOIN (SELECT DISTINCT ON (k.conrelid, u.col) k.conrelid, u.col, fn.nspname AS nsp, "
    "fc.relname AS tbl, fa.attname AS fcol FROM pg_catalog.pg_constraint k "
    "CROSS JOIN LATERAL unnest(k.conkey, k.confkey) AS u(col, fcol) "
    "JOIN pg_catalog.pg_class fc ON fc.oid = k.confrelid "
    "JOIN pg_catalog.pg_namespace fn ON fn.oid = fc.relnamespace "
    "JOIN pg_catalog.pg_attribute fa ON fa.attrelid = k.confrelid AND fa.attnum = u.fcol "
    "WHERE k.contype = 'f' ORDER BY k.conrelid, u.col, k.conname) fk "
    "ON fk.conrelid = c.oid AND fk.col = a.attnum "
    "WHERE c.relkind IN ('r', 'p') ORDER BY n.nspname, c.relname, a.attnum";
// The ids of listed views name their kind ("view:" or "matview:" before the name).
constexpr std::string_view kViewIdPrefix = "view:";
constexpr std::string_view kMaterializedViewIdPrefix = "matview:";
// Views and materialized views with their defining queries.
constexpr const char* kViewsQuery =
    "SELECT * FROM (SELECT schemaname, viewname, definition, false AS mat FROM "
    "pg_catalog.pg_views UNION ALL SELECT schemaname, matviewname, definition, true FROM "
    "pg_catalog.pg_matviews) v WHERE schemaname <> 'information_schema' AND schemaname !~ '^pg_' "
    "ORDER BY schemaname <> 'public', schemaname, viewname";
// The key columns of the indexes of a table, one row per index and column, in key order.
constexpr const char* kIndexesQuery =
    "SELECT c.relname, ix.indisunique, ix.indisprimary, "
    "pg_catalog.pg_get_indexdef(ix.indexrelid, k, true) "
    "FROM pg_catalog.pg_index ix JOIN pg_catalog.pg_class c ON c.oid = ix.indexrelid "
    "CROSS JOIN LATERAL generate_series(1, ix.indnkeyatts) k "
    "WHERE ix.indrelid = to_regclass($1) ORDER BY ix.indisprimary DESC, c.relname, k";
constexpr const char* kSchemaQuery =
    "SELECT table_catalog, table_schema, table_name, column_name, ordinal_position, "
    "column_default, is_nullable, data_type, character_maximum_length, character_octet_length, "
    "numeric_precision, numeric_scale, datetime_precision, interval_type, interval_precision, "
    "character_set_catalog, character_set_schema, character_set_name, collation_catalog, "
    "collation_schema, collation_name, is_identity, is_generated, is_updatable FROM "
    "information_schema.columns WHERE table_schema = {} AND table_name   = {} ORDER BY "
    "ordinal_position;";

// The columns of any relation from the catalog, for those the standard view above leaves out
// (materialized views, and relations on which the user holds no privilege): the same three facts,
// the type without its modifier as the standard view gives it.
constexpr const char* kCatalogColumnsQuery =
    "SELECT a.attname, pg_catalog.format_type(a.atttypid, NULL), "
    "pg_catalog.pg_get_expr(d.adbin, d.adrelid) FROM pg_catalog.pg_attribute a "
    "LEFT JOIN pg_catalog.pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
    "WHERE a.attrelid = to_regclass($1) AND a.attnum > 0 AND NOT a.attisdropped "
    "ORDER BY a.attnum";

constexpr auto kQualified = sql_quote::TableNames::kSchemaQualified;

// The name under which the listing shows a table or view: its own name in "public", else
// "schema.name".
std::string listedName(const std::string& schema, const std::string& name) {
  return sql_quote::QualifiedNameText(schema == "public" ? "" : schema, name);
}

std::string cell(const PGresult* r, int row, int col) {
  return std::string(PQgetvalue(r, row, col), PQgetlength(r, row, col));
}

// A schema value: "NULL" for NULL, otherwise the text.
std::string schemaText(const PGresult* r, int row, int col) {
  return PQgetisnull(r, row, col) ? "NULL" : cell(r, row, col);
}

// Appends the columns of a result whose rows give name, type and default at the given places.
void appendColumns(const PGresult* r, int nameCol, int typeCol, int defaultCol,
                   std::vector<ColumnInfo>& out) {
  for (int row = 0; row < PQntuples(r); ++row) {
    ColumnInfo col;
    col.Id = NewUUID();
    col.Name = schemaText(r, row, nameCol);
    col.Type = schemaText(r, row, typeCol);
    col.DefaultValue = schemaText(r, row, defaultCol);
    out.push_back(std::move(col));
  }
}

std::optional<int64_t> intCell(const PGresult* r, int row, int col) {
  if (row >= PQntuples(r) || col >= PQnfields(r) || PQgetisnull(r, row, col)) return std::nullopt;
  return std::strtoll(PQgetvalue(r, row, col), nullptr, 10);
}

// Where an unsorted page query takes its ORDER BY. The order needs the table's key, which
// ReadTablePage looks up on the page's own connection, so the query text keeps this slot and
// ReadTablePage fills it. It follows the quoted table name, so the last occurrence is the slot.
constexpr std::string_view kOrderSlot = "/* order */";

// " ORDER BY "a", "b" " for the columns, or nothing.
std::string DefaultOrderClause(const std::vector<std::string>& columns) {
  if (columns.empty()) return {};
  std::string sql = " ORDER BY ";
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i) sql += ", ";
    sql_quote::AppendIdentifier(sql, columns[i]);
  }
  sql += ' ';
  return sql;
}

std::string PageQueryWithOrder(const std::string& table, const std::string& condition,
                               std::string_view order, int64_t offset, int64_t limit) {
  std::string sql = "SELECT * FROM ";
  sql_quote::AppendTableName(sql, table, kQualified);
  sql += ' ';
  sql += WhereClause(condition);
  sql += order;
  if (limit != -1) sql += fmt::format(" LIMIT {} OFFSET {}", limit, offset);
  return sql;
}

// Runs the page query in single-row mode and passes its rows to `rows` as they arrive, so a
// whole table is never held in memory; the page returned has the columns and no rows.
Result<TableData> streamTablePage(pg::PgConn& conn, std::stop_token ctx, const std::string& query,
                                  ResultRowSink& rows) {
  if (auto sent = conn.Send(query, ctx); !sent) return Fail(sent.error().AsError());
  conn.SetSingleRowMode();
  TableData data;
  std::vector<uint32_t> oids;
  bool begun = false;
  std::optional<pg::PgError> failure;
  for (;;) {
    auto next = conn.Next(ctx);
    if (!next) return Fail(next.error().AsError());
    if (!*next) break;
    const PGresult* res = next->get();
    auto status = PQresultStatus(res);
    if (failure) continue;  // the rest of the exchange is read to its end
    if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK) {
      failure = status == PGRES_FATAL_ERROR ? pg::ErrorOfResult(res) : pg::PgError{};
      if (failure->message.empty()) failure->message = "the table page returned no rows";
      continue;
    }
    if (!begun) {
      begun = true;
      auto types = conn.ColumnTypeNames(res, ctx);  // the page's connection is busy: no look-up
      int columns = PQnfields(res);
      data.ColumnNames.emplace();
      data.ColumnTypes.emplace();
      for (int c = 0; c < columns; ++c) {
        data.ColumnNames->emplace_back(PQfname(res, c));
        data.ColumnTypes->push_back({types[c]});
        oids.push_back(PQftype(res, c));
      }
      rows.BeginSet(data.ColumnNames, data.ColumnTypes, true);
    }
    for (int r = 0; r < PQntuples(res); ++r) {
      rows.BeginRow();
      for (size_t c = 0; c < oids.size(); ++c) {
        int col = static_cast<int>(c);
        if (PQgetisnull(res, r, col)) {
          rows.AddCell(kNullMarker);
        } else {
          rows.AddCell(pg::PageCell(
              oids[c], {PQgetvalue(res, r, col), static_cast<size_t>(PQgetlength(res, r, col))}));
        }
      }
      rows.EndRow();
    }
  }
  if (failure) return Fail(failure->AsError());
  if (begun) rows.EndSet(0, false);
  return data;
}

}  // namespace

std::string PgTablePageQuery(const std::string& table, const TableDataSortInfo& sort,
                             int64_t offset, int64_t limit,
                             const std::vector<std::string>& defaultOrder,
                             const std::string& condition) {
  if (!sort.HasSortInfo)
    return PageQueryWithOrder(table, condition, DefaultOrderClause(defaultOrder), offset, limit);
  std::string order = " ORDER BY ";
  sql_quote::AppendIdentifier(order, sort.ColumnName);
  order += ' ';
  order += sort.SortOrder == "ascending" ? "ASC " : "DESC ";
  return PageQueryWithOrder(table, condition, order, offset, limit);
}

std::string PgUnsortedPageQuery(const std::string& table, int64_t offset, int64_t limit,
                                const std::string& condition) {
  return PageQueryWithOrder(table, condition, kOrderSlot, offset, limit);
}

Result<std::vector<std::string>> PgAdapter::getPrimaryKeysOfTable(std::stop_token ctx,
                                                                  PgLease& conn,
                                                                  const std::string& table) {
  const std::string params[] = {sql_quote::TableName(table, kQualified)};
  auto res = conn->QueryOne(kPrimaryKeysQuery, params, ctx);
  if (!res) {
    LOG_ERROR("{}", res.error().Message());
    return std::unexpected(res.error());
  }
  std::vector<std::string> keys;
  for (int r = 0; r < PQntuples(res->get()); ++r) keys.push_back(cell(res->get(), r, 0));
  return keys;
}

Result<TableData> PgAdapter::ReadTablePage(std::stop_token ctx, const std::string& table,
                                           const std::string& condition,
                                           const std::string& pageQuery, ResultRowSink* rows) {
  auto a = getConnection(ctx);
  if (!a) return std::unexpected(a.error());
  auto count = (*a)->QueryOne("select count(*) from " + sql_quote::TableName(table, kQualified) +
                                  WhereClause(condition) + ";",
                              {}, ctx);
  // A filter the server refuses fails the page with the server's reason.
  if (!count && !condition.empty()) return std::unexpected(count.error());
  int64_t total = count ? intCell(count->get(), 0, 0).value_or(0) : 0;
  LOG_INFO("Total rows for count query: {} ", total);
  // The count, the page and the keys share one connection: a request that held two pooled
  // connections at once could deadlock against other such requests at the pool's maximum.
  auto keys = getPrimaryKeysOfTable(ctx, *a, table);
  if (!keys) {
    LOG_ERROR("cannot get primary key of table {}: {}", table, keys.error().Message());
    return std::unexpected(keys.error());
  }
  // Without a chosen sort, pages follow the primary key (else the rows' positions), so that
  // an update between two pages cannot move rows from one page to another.
  std::string query = pageQuery;
  if (auto slot = query.rfind(kOrderSlot); slot != std::string::npos) {
    std::vector<std::string> order = *keys;
    if (order.empty()) {
      const std::string params[] = {sql_quote::TableName(table, kQualified)};
      auto positions = (*a)->QueryOne(kHasRowPositionsQuery, params, ctx);
      if (positions && PQntuples(positions->get()) == 1 && cell(positions->get(), 0, 0) == "t")
        order = {"ctid"};
    }
    query.replace(slot, kOrderSlot.size(), DefaultOrderClause(order));
  }
  if (rows) {
    auto read = streamTablePage(**a, ctx, query, *rows);
    if (!read) return std::unexpected(read.error());
    read->PrimaryKeys = std::move(*keys);
    read->TotalRows = total;
    return read;
  }
  auto page = (*a)->QueryOne(query, {}, ctx);
  if (!page) return std::unexpected(page.error());
  const PGresult* res = page->get();
  auto types = (*a)->ColumnTypeNames(res, ctx);
  TableData data;
  int columns = PQnfields(res);
  data.ColumnNames.emplace();
  data.ColumnTypes.emplace();
  std::vector<uint32_t> oids(columns);
  for (int c = 0; c < columns; ++c) {
    data.ColumnNames->emplace_back(PQfname(res, c));
    data.ColumnTypes->push_back({types[c]});
    oids[c] = PQftype(res, c);
  }
  data.PrimaryKeys = std::move(*keys);
  data.TotalRows = total;
  data.Data.emplace();
  int rowCount = PQntuples(res);
  data.Data->reserve(rowCount);
  CellRowBuilder row;
  for (int r = 0; r < rowCount; ++r) {
    for (int c = 0; c < columns; ++c) {
      if (PQgetisnull(res, r, c)) {
        row.Add(kNullMarker);
      } else {
        row.Add(pg::PageCell(oids[c],
                             {PQgetvalue(res, r, c), static_cast<size_t>(PQgetlength(res, r, c))}));
      }
    }
    data.Data->push_back(TableDataRow{row.Finish()});
  }
  return data;
}

// The columns come with the listing's one catalog query, so they are always read.
Result<ServerInfo> PgAdapter::ReadServerInfo(std::stop_token ctx, bool) {
  LOG_INFO("Get server info");
  auto conn = getConnection(ctx);
  if (!conn) return std::unexpected(conn.error());
  auto tables = (*conn)->QueryOne(kTablesQuery, {}, ctx);
  if (!tables) return std::unexpected(tables.error());
  Database db;
  db.Tables.emplace();
  db.Views.emplace();
  for (int r = 0; r < PQntuples(tables->get()); ++r) {
    Table t;
    t.Name = listedName(cell(tables->get(), r, 0), cell(tables->get(), r, 1));
    t.TableSizeBytes = intCell(tables->get(), r, 2).value_or(0);
    t.Fields.emplace();
    db.Tables->push_back(std::move(t));
  }
  readFields(ctx, *conn, db);
  auto views = (*conn)->QueryOne(kViewsQuery, {}, ctx);
  if (!views) return std::unexpected(views.error());
  for (int r = 0; r < PQntuples(views->get()); ++r) {
    View v;
    v.Name = listedName(cell(views->get(), r, 0), cell(views->get(), r, 1));
    v.Definition = cell(views->get(), r, 2);
    // The id names the kind of object, which the tree shows: a materialized view holds rows.
    v.Id =
        std::string(cell(views->get(), r, 3) == "t" ? kMaterializedViewIdPrefix : kViewIdPrefix) +
        v.Name;
    db.Views->push_back(std::move(v));
  }
  ServerInfo info;
  info.Databases.emplace();
  info.Databases->push_back(std::move(db));
  addServerStats(ctx, *conn, info);
  LOG_INFO("Get server info done");
  return info;
}

void PgAdapter::readFields(std::stop_token ctx, PgLease& conn, Database& db) {
  std::unordered_map<std::string, List<Field>*> byName;
  for (auto& table : *db.Tables) byName.emplace(table.Name, &table.Fields);
  auto fields = conn->QueryOne(kFieldsQuery, {}, ctx);
  // The listing stays useful without the columns: a failure leaves them empty.
  if (!fields) {
    LOG_ERROR("{}", fields.error().Message());
    return;
  }
  const PGresult* r = fields->get();
  for (int row = 0; row < PQntuples(r); ++row) {
    auto found = byName.find(listedName(cell(r, row, 0), cell(r, row, 1)));
    if (found == byName.end()) continue;
    Field field;
    field.Name = cell(r, row, 2);
    field.Type = cell(r, row, 3);
    if (!PQgetisnull(r, row, 5)) field.FkTable = listedName(cell(r, row, 4), cell(r, row, 5));
    field.FkField = cell(r, row, 6);
    (*found->second)->push_back(std::move(field));
  }
}

void PgAdapter::addServerStats(std::stop_token ctx, PgLease& conn, ServerInfo& info) {
  std::string database;
  {
    std::lock_guard lock(stateMutex_);
    database = sql_quote::Literal(initialDatabase);
  }
  info.ExtendedParams.emplace();
  auto& ex = *info.ExtendedParams;
  auto about = conn->QueryOne(
      "select pg_postmaster_start_time()::varchar, version(), current_database()::varchar, "
      "pg_database_size(" +
          database + ");",
      {}, ctx);
  if (!about) {
    LOG_ERROR("{}", about.error().Message());
  } else if (PQntuples(about->get()) > 0 && PQnfields(about->get()) == 4) {
    ex["ServerBootTime"] = JsonAny(cell(about->get(), 0, 0));
    ex["Version"] = JsonAny(cell(about->get(), 0, 1));
    ex["CurrentDatabase"] = JsonAny(cell(about->get(), 0, 2));
    ex["DatabaseSize"] = JsonAny(intCell(about->get(), 0, 3).value_or(0));
  }
  auto counts = conn->QueryOne(
      "select * from (SELECT count(*) FROM pg_stat_activity WHERE datname=" + database +
          ") q1,(select setting::int max_conn from pg_settings where name=$$max_connections$$) q2",
      {}, ctx);
  if (!counts) {
    LOG_ERROR("{}", counts.error().Message());
  } else if (PQntuples(counts->get()) > 0 && PQnfields(counts->get()) == 2) {
    ex["ConnectionCount"] = JsonAny(intCell(counts->get(), 0, 0).value_or(0));
    ex["MaxConnections"] = JsonAny(intCell(counts->get(), 0, 1).value_or(0));
  }
}

Result<TableSchema> PgAdapter::ReadTableSchema(std::stop_token ctx, const std::string& table) {
  auto conn = getConnection(ctx);
  if (!conn) {
    LOG_ERROR("{}", conn.error().Message());
    return std::unexpected(conn.error());
  }
  // A name without a schema is looked up in "public", as the listing shows those tables.
  auto name = sql_quote::SplitQualifiedName(table);
  std::string sql = fmt::format(fmt::runtime(kSchemaQuery),
                                sql_quote::Literal(name.Schema.empty() ? "public" : name.Schema),
                                sql_quote::Literal(name.Name));
  LOG_INFO("Executing sql: {}", sql);
  auto res = (*conn)->QueryOne(sql, {}, ctx);
  if (!res) {
    LOG_ERROR("{}", res.error().Message());
    return std::unexpected(res.error());
  }
  TableSchema schema;
  schema.Columns.emplace();
  appendColumns(res->get(), 3, 7, 5, *schema.Columns);
  if (schema.Columns->empty()) {
    const std::string params[] = {sql_quote::TableName(table, kQualified)};
    auto catalog = (*conn)->QueryOne(kCatalogColumnsQuery, params, ctx);
    if (!catalog) {
      LOG_ERROR("{}", catalog.error().Message());
      return std::unexpected(catalog.error());
    }
    appendColumns(catalog->get(), 0, 1, 2, *schema.Columns);
  }
  // A table that does not exist has no columns, and no keys or indexes to look up.
  if (schema.Columns->empty()) return schema;
  auto keys = getPrimaryKeysOfTable(ctx, *conn, table);
  if (!keys) return std::unexpected(keys.error());
  schema.PrimaryKeys = std::move(*keys);
  auto indexes = readIndexes(ctx, *conn, table);
  if (!indexes) return std::unexpected(indexes.error());
  schema.Indexes = std::move(*indexes);
  return schema;
}

Result<std::vector<IndexInfo>> PgAdapter::readIndexes(std::stop_token ctx, PgLease& conn,
                                                      const std::string& table) {
  const std::string params[] = {sql_quote::TableName(table, kQualified)};
  auto res = conn->QueryOne(kIndexesQuery, params, ctx);
  if (!res) {
    LOG_ERROR("{}", res.error().Message());
    return std::unexpected(res.error());
  }
  std::vector<IndexInfo> indexes;
  const PGresult* r = res->get();
  for (int row = 0; row < PQntuples(r); ++row) {
    std::string name = cell(r, row, 0);
    if (indexes.empty() || indexes.back().Name != name) {
      IndexInfo index;
      index.Name = std::move(name);
      index.Unique = cell(r, row, 1) == "t";
      index.Primary = cell(r, row, 2) == "t";
      index.Columns.emplace();
      indexes.push_back(std::move(index));
    }
    indexes.back().Columns->push_back(cell(r, row, 3));
  }
  return indexes;
}

Status PgAdapter::Execute(std::stop_token ctx, const std::string& sql) {
  auto conn = getConnection(ctx);
  if (!conn) return std::unexpected(conn.error());
  // The statements of one simple-protocol text run as one implicit transaction: a failure of
  // any of them leaves the table as it was.
  if (auto done = (*conn)->Exec(sql, {}, ctx); !done) return Fail(done.error().AsError());
  return Ok();
}

}  // namespace talu
