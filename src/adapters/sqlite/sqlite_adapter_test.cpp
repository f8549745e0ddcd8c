/*
 * Tests SqliteAdapter against real database files, each test in its own temporary directory. The
 * fixture writes a database through the SQLite C API, then connects one adapter lazily on first
 * use. The helpers send queries, table pages and other requests through a Recorder, which collects
 * whatever the adapter delivers, and the tests compare those results field by field. Cancellation
 * tests run requests on their own threads and guard every wait, so a query that never returns
 * aborts the run instead of hanging it.
 */
#include "adapters/sqlite/sqlite_adapter.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>

#include "adapters/adapter_test_support.h"
#include "core/json_codec.h"
#include "core/records_json.h"
#include "core/uuid.h"

namespace talu {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// The text a cell carries for SQL NULL; expected rows compare against it instead of spelling out
// the marker.
const std::string kNull(kNullMarker);
// Runs until cancelled: counts an endless recursive sequence.
constexpr const char* kEndlessQuery =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";
// Generous bound after which a result that never came counts as a hang.
constexpr auto kHangGuard = seconds(60);

// A query that never returns would leave its task running on the test's objects; end the whole
// run instead, with a message.
void awaitOrAbort(std::future<QueryResult>& future) {
  if (future.wait_for(kHangGuard) != std::future_status::ready) {
    // The message goes out before abort, because abort ends the process without running the
    // remaining checks or printing a gtest failure.
    std::fprintf(stderr, "cancelled query did not return\n");
    std::abort();
  }
}

// Shorthand for expected rows of plain literals; rows that need kNull or embedded bytes build a
// std::vector<std::string> directly, because those cells are not const char* literals.
std::vector<std::string> rowOf(std::initializer_list<const char*> cells) {
  return std::vector<std::string>(cells.begin(), cells.end());
}

using testing::Recorder;

// Each test gets a fresh directory and database path, and the adapter is created only on the first
// adapter() call. A test can therefore change path_ or prepare the file before the adapter
// connects.
class SqliteAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory name comes from a UUID, so runs that overlap in time never share a database
    // file.
    dir_ = fs::temp_directory_path() / ("talu-sqlite-" + NewUUID());
    fs::create_directories(dir_);
    path_ = (dir_ / "db.sqlite").string();
  }
  void TearDown() override {
    // Closes the pool's connections before the files are removed. The status is ignored because
    // some tests have already closed the adapter, and a second close must not fail the teardown.
    if (adapter_) (void)adapter_->CloseConnection();
    fs::remove_all(dir_);
  }

  // Prepares the database file directly through the engine.
  void setUpDatabase(const std::string& sql) {
    // sqlite3_open creates the file when it is missing. It opens a separate connection from the
    // adapter's pool, so tables it makes after Connect are still seen by later adapter requests.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // The message is copied before sqlite3_free releases it, and the handle is closed before the
    // assertion. A failing ASSERT returns from this helper at once, and it stops only the helper,
    // not the calling test.
    std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
  }

  SqliteAdapter& adapter() {
    if (!adapter_) {
      // The fixture connects only when first asked. This is what lets ConnectCreatesMissingFile
      // change path_ first.
      adapter_ = std::make_unique<SqliteAdapter>();
      Connection connection;
      connection.DatabaseType = "sqlite";
      connection.InitialDatabase = path_;
      auto ok = adapter_->Connect({}, connection);
      // EXPECT rather than ASSERT, because gtest's fatal assertions only work in functions
      // returning void and this one returns a reference. error() is read only when the status
      // failed.
      EXPECT_TRUE(ok) << (ok ? "" : ok.error().Message());
    }
    return *adapter_;
  }

  QueryResult run(const std::string& sql, std::stop_token ctx = {}) {
    Recorder recorder;
    // The future resolves when the adapter hands the recorder its first query result, so get()
    // below waits for that result whatever thread produced it.
    auto future = recorder.firstQuery.get_future();
    adapter().RunQuery(makeQuery(sql, ctx), recorder);
    return future.get();
  }

  static Query makeQuery(const std::string& sql, std::stop_token ctx) {
    Query query;
    // Every query gets a new id. SessionId "s1" is what the tests expect to see echoed back on
    // results.
    query.Id = NewUUID();
    query.SessionId = "s1";
    query.Content = sql;
    // A default-constructed stop_token can never be stopped, so queries made without one run to
    // completion.
    query.Context = std::move(ctx);
    return query;
  }

  TableData page(const std::string& table, int64_t offset = 0, int64_t limit = 100,
                 TableDataSortInfo sort = {}) {
    Recorder recorder;
    adapter().GetTableData({}, table, sort, offset, limit, recorder, "s1", "q1");
    // Exactly one page is expected. When none arrives, an empty TableData is returned so the
    // caller's checks fail instead of reading front() of an empty vector.
    EXPECT_EQ(recorder.pages.size(), 1u);
    return recorder.pages.empty() ? TableData{} : recorder.pages.front();
  }

  fs::path dir_;
  std::string path_;
  std::unique_ptr<SqliteAdapter> adapter_;
};

// The pieces of the page query are concatenated with their own spaces, which is why the expected
// texts hold double spaces. A sort direction other than "ascending" yields DESC, as the "none"
// case shows. A disabled sort drops ORDER BY, and a limit of -1 drops both LIMIT and OFFSET. A
// double quote inside a name is doubled, so a"b becomes "a""b".
TEST(SqliteTablePageQueryTest, Texts) {
  struct Case {
    const char* table;
    TableDataSortInfo sort;
    int64_t offset, limit;
    const char* sql;
  };
  const Case cases[] = {
      {"t",
       {true, "c", "ascending"},
       0,
       100,
       "SELECT * FROM \"t\"  ORDER BY \"c\" ASC  LIMIT 100 OFFSET 0"},
      {"t",
       {true, "c", "descending"},
       200,
       50,
       "SELECT * FROM \"t\"  ORDER BY \"c\" DESC  LIMIT 50 OFFSET 200"},
      {"t",
       {true, "c", "none"},
       0,
       10,
       "SELECT * FROM \"t\"  ORDER BY \"c\" DESC  LIMIT 10 OFFSET 0"},
      {"t", {false, "c", "ascending"}, 0, 10, "SELECT * FROM \"t\"  LIMIT 10 OFFSET 0"},
      {"t", {}, 0, -1, "SELECT * FROM \"t\" "},
      {"a\"b",
       {true, "x\"y", "ascending"},
       0,
       -1,
       "SELECT * FROM \"a\"\"b\"  ORDER BY \"x\"\"y\" ASC "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SqliteTablePageQuery(c.table, c.sort, c.offset, c.limit), c.sql);
  }
  // The condition is wrapped in parentheses and placed before ORDER BY.
  EXPECT_EQ(SqliteTablePageQuery("t", {true, "c", "ascending"}, 0, 100, "a > 1"),
            "SELECT * FROM \"t\"  WHERE (a > 1)  ORDER BY \"c\" ASC  LIMIT 100 OFFSET 0");
}

// Declared types come back upper-cased ("integer" gives INTEGER). An untyped column and a computed
// expression report an empty type.
TEST_F(SqliteAdapterTest, QueryResultCellsAndTypes) {
  setUpDatabase(
      "CREATE TABLE t(b BLOB, s TEXT, i integer, r REAL, e);"
      "INSERT INTO t VALUES (x'0102ff', NULL, -7, 1000000.0, x'');"
      "INSERT INTO t VALUES (NULL, 'it''s', 100000, 0.5, 2.5);");
  auto result = run("SELECT b, s, i, r, e, i + 1 AS sum FROM t");
  ASSERT_TRUE(result.Success) << result.ErrorMessage;
  EXPECT_EQ(result.SessionId, "s1");
  ASSERT_TRUE(result.ResultSet && result.ResultSet->size() == 1);
  const auto& item = result.ResultSet->front();
  EXPECT_EQ(item.Columns, (std::vector<std::string>{"b", "s", "i", "r", "e", "sum"}));
  std::vector<std::string> types;
  for (const auto& t : *item.ColumnTypes) types.push_back(t.DatabaseName);
  EXPECT_EQ(types, (std::vector<std::string>{"BLOB", "TEXT", "INTEGER", "REAL", "", ""}));
  ASSERT_EQ(item.Data->size(), 2u);
  // In query results a blob is "b" followed by its raw bytes, so an empty blob is just "b". REAL
  // 1000000.0 prints as "1e+06", and the sum -7 + 1 gives "-6".
  EXPECT_EQ(item.Data->at(0).Row, (std::vector<std::string>{std::string("b\x01\x02\xff"), kNull,
                                                            "-7", "1e+06", "b", "-6"}));
  EXPECT_EQ(item.Data->at(1).Row,
            (std::vector<std::string>{kNull, "it's", "100000", "0.5", "2.5", "100001"}));
  // A SELECT reports no affected rows.
  EXPECT_EQ(item.RowsAffected, 0);
}

TEST_F(SqliteAdapterTest, TablePageCellsCountAndKeys) {
  setUpDatabase(
      "CREATE TABLE t(id INTEGER PRIMARY KEY, b BLOB, s TEXT);"
      "INSERT INTO t VALUES (1, x'0102ff', NULL), (2, x'', 'x'), (3, NULL, 'y');");
  // TotalRows counts the whole table (3) even though the limit of 2 returns two rows.
  auto data = page("t", 0, 2, {true, "id", "ascending"});
  ASSERT_TRUE(data.Success) << data.ErrorMessage;
  EXPECT_EQ(data.SessionId, "s1");
  EXPECT_EQ(data.QueryId, "q1");
  EXPECT_EQ(data.TotalRows, 3);
  EXPECT_EQ(data.Offset, 0);
  EXPECT_EQ(data.Limit, 2);
  EXPECT_EQ(data.ColumnNames, (std::vector<std::string>{"id", "b", "s"}));
  EXPECT_EQ(data.PrimaryKeys, (std::vector<std::string>{"id"}));
  ASSERT_EQ(data.Data->size(), 2u);
  // Table pages render blobs unlike query results: a leading \x01, then the bytes as decimals in
  // brackets. So x'0102ff' reads [1 2 255], and an empty blob reads [].
  EXPECT_EQ(data.Data->at(0).Row, (std::vector<std::string>{"1", "\x01[1 2 255]", kNull}));
  EXPECT_EQ(data.Data->at(1).Row, (std::vector<std::string>{"2", "\x01[]", "x"}));

  // Sort "none" still orders descending, and limit -1 returns every row, so id 3 with its NULL
  // blob comes first.
  auto all = page("t", 0, -1, {true, "id", "none"});
  ASSERT_EQ(all.Data->size(), 3u);
  EXPECT_EQ(all.Data->at(0).Row[0], "3");
  EXPECT_EQ(all.Data->at(0).Row[1], kNull);
}

TEST_F(SqliteAdapterTest, PrimaryKeysInColumnOrder) {
  setUpDatabase(
      "CREATE TABLE k(a INT, x TEXT, b INT, PRIMARY KEY (b, a));"
      "CREATE TABLE plain(a, b);");
  // The key is declared as (b, a), but the page lists key columns in table column order, so a
  // comes before b.
  EXPECT_EQ(page("k").PrimaryKeys, (std::vector<std::string>{"a", "b"}));
  // A table without a primary key still pages successfully, with an empty key list.
  auto plain = page("plain");
  ASSERT_TRUE(plain.Success) << plain.ErrorMessage;
  EXPECT_EQ(plain.PrimaryKeys, std::vector<std::string>{});
}

TEST_F(SqliteAdapterTest, TableNameWithDoubleQuote) {
  setUpDatabase(
      "CREATE TABLE \"we\"\"ird\"(\"i\"\"d\" INTEGER PRIMARY KEY, v);"
      "INSERT INTO \"we\"\"ird\" VALUES (1, 'a'), (2, 'b');");
  // Offset 1 skips the row with id 1, leaving only id 2. TotalRows still counts both rows.
  auto data = page("we\"ird", 1, 10, {true, "i\"d", "ascending"});
  ASSERT_TRUE(data.Success) << data.ErrorMessage;
  EXPECT_EQ(data.TotalRows, 2);
  EXPECT_EQ(data.PrimaryKeys, (std::vector<std::string>{"i\"d"}));
  ASSERT_EQ(data.Data->size(), 1u);
  EXPECT_EQ(data.Data->at(0).Row, rowOf({"2", "b"}));
}

TEST_F(SqliteAdapterTest, MissingTablePageFails) {
  setUpDatabase("CREATE TABLE t(a);");
  auto data = page("nope");
  EXPECT_FALSE(data.Success);
  EXPECT_EQ(data.SessionId, "s1");
  EXPECT_EQ(data.QueryId, "q1");
  // The engine's own message is passed through. The session and query ids are still filled in, and
  // Data is left unset.
  EXPECT_EQ(data.ErrorMessage, "no such table: nope");
  EXPECT_FALSE(data.Data.has_value());
}

TEST_F(SqliteAdapterTest, FilteredPagesHoldAndCountOnlyMatchingRows) {
  // Ten rows whose n is ten times their id, so a filter on n selects a predictable set of ids.
  setUpDatabase(
      "CREATE TABLE t(id INTEGER PRIMARY KEY, n INTEGER);"
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 10)"
      " INSERT INTO t SELECT x, x * 10 FROM c;");
  struct Case {
    const char* filter;
    int64_t total;
    std::vector<std::string> ids;  // of the page: offset 1, limit 2, by n descending
    const char* error;             // null when the page is read
  };
  // Each page is sorted by n descending, with offset 1 and limit 2. For "n > 50", ids 6 to 10
  // match (5 rows); in descending order 10, 9, 8 and so on, offset 1 gives 9 and 8. For " n <= 30
  // or id = 10 ", ids 10, 3, 2 and 1 match; offset 1 gives 3 and 2.
  const Case cases[] = {
      {"", 10, {"9", "8"}, nullptr},
      {"n > 50", 5, {"9", "8"}, nullptr},
      {" n <= 30 or id = 10 ", 4, {"3", "2"}, nullptr},
      {"n > 1000", 0, {}, nullptr},
      {"no_such = 1", 0, {}, "no such column: no_such"},
      {"1=1; DELETE FROM t", 0, {}, "The filter must be a single condition, without \";\""},
      {"1=1) OR (1=1", 0, {}, "The filter closes a parenthesis it did not open"},
      {"1=1 --", 0, {}, "The filter cannot contain a comment"},
  };
  for (const auto& c : cases) {
    Recorder recorder;
    adapter().GetFilteredTableData({}, "t", {true, "n", "descending"}, c.filter, 1, 2, recorder,
                                   "s1", "q1");
    ASSERT_EQ(recorder.pages.size(), 1u) << c.filter;
    const TableData& data = recorder.pages.front();
    EXPECT_EQ(data.QueryId, "q1");
    if (c.error) {
      EXPECT_FALSE(data.Success) << c.filter;
      EXPECT_EQ(data.ErrorMessage, c.error);
      continue;
    }
    ASSERT_TRUE(data.Success) << c.filter << ": " << data.ErrorMessage;
    EXPECT_EQ(data.TotalRows, c.total) << c.filter;
    std::vector<std::string> ids;
    for (const auto& row : *data.Data) ids.emplace_back(row.Row.at(0));
    EXPECT_EQ(ids, c.ids) << c.filter;
  }
  // The refused filters changed nothing.
  EXPECT_EQ(page("t").TotalRows, 10);
}

TEST_F(SqliteAdapterTest, DateTimeColumns) {
  // Time parsing depends on the column's declared type (TIMESTAMP, date, DATETIME) and on whether
  // the stored value parses as a time.
  setUpDatabase(
      "CREATE TABLE d(ts TIMESTAMP, day date, dt DATETIME, s TEXT, n TIMESTAMP);"
      "INSERT INTO d VALUES ('2023-01-02 03:04:05', '2023-01-02', '2023-01-02T03:04:05.25+01:00',"
      " '2023-01-02 03:04:05', 'soon');"
      "INSERT INTO d VALUES (1700000000, NULL, 'x', '', 1.5);");
  auto result = run("SELECT * FROM d");
  ASSERT_TRUE(result.Success) << result.ErrorMessage;
  const auto& rows = *result.ResultSet->front().Data;
  // Parsed times print with their offset and zone, a bare date gets midnight, and the zone offset
  // +01:00 is kept. The same text in a TEXT column, and unparseable text such as 'soon', stay
  // unchanged.
  EXPECT_EQ(rows[0].Row,
            rowOf({"2023-01-02 03:04:05 +0000 UTC", "2023-01-02 00:00:00 +0000 UTC",
                   "2023-01-02 03:04:05.25 +0100 +0100", "2023-01-02 03:04:05", "soon"}));
  // Numbers stored in time-typed columns stay numbers, and an empty string stays empty.
  EXPECT_EQ(rows[1].Row, (std::vector<std::string>{"1700000000", kNull, "x", "", "1.5"}));
  auto data = page("d");
  // Table pages render time cells exactly as query results do.
  EXPECT_EQ(data.Data->at(0).Row, rows[0].Row);
}

TEST_F(SqliteAdapterTest, ServerInfoListsTablesAndViewsApart) {
  // One table, one view and one index. The index must appear in neither list.
  setUpDatabase(
      "CREATE TABLE b_table(a);"
      "CREATE VIEW a_view AS SELECT * FROM b_table;"
      "CREATE INDEX b_index ON b_table(a);");
  Recorder recorder;
  adapter().GetServerInfo({}, recorder, "s1", "m1", true);
  ASSERT_EQ(recorder.infos.size(), 1u);
  EXPECT_EQ(recorder.infoSessionId, "s1");
  EXPECT_EQ(recorder.infoSourceMessageId, "m1");
  const auto& info = recorder.infos.front();
  EXPECT_TRUE(info.Success);
  ASSERT_EQ(info.Databases->size(), 1u);
  const auto& db = info.Databases->front();
  // A SQLite file is reported as one database whose id and name are both empty.
  EXPECT_EQ(db.Id, "");
  EXPECT_EQ(db.Name, "");
  ASSERT_EQ(db.Tables->size(), 1u);
  EXPECT_EQ(db.Tables->at(0).Name, "b_table");
  EXPECT_EQ(db.Tables->at(0).TableSizeBytes, 0);
  ASSERT_EQ(db.Views->size(), 1u);
  EXPECT_EQ(db.Views->at(0).Name, "a_view");
  // A view's id is "view:" followed by its name, and its definition is its CREATE text.
  EXPECT_EQ(db.Views->at(0).Id, "view:a_view");
  EXPECT_EQ(db.Views->at(0).Definition, "CREATE VIEW a_view AS SELECT * FROM b_table");
  for (const auto* fields : {&db.Tables->at(0).Fields, &db.Views->at(0).Fields}) {
    ASSERT_TRUE(fields->has_value() && (*fields)->size() == 1u);
    EXPECT_EQ((*fields)->front().Name, "a");
  }
  EXPECT_FALSE(db.KeyGroups.has_value());
  // The reported version is the linked library's sqlite3_libversion().
  EXPECT_EQ(info.ExtendedParams->at("Version").as_string(), sqlite3_libversion());
}

TEST_F(SqliteAdapterTest, TableSchemaCarriesKeysAndIndexes) {
  // The columns b, a, c are declared in a different order from the key (a, b), so the expectations
  // show which order each list follows.
  setUpDatabase(
      "CREATE TABLE t(b TEXT DEFAULT 'x', a INTEGER NOT NULL, c, PRIMARY KEY (a, b));"
      "CREATE UNIQUE INDEX t_c ON t(c, a);"
      "CREATE INDEX \"odd \"\"name\" ON t(c);"
      "CREATE VIEW v AS SELECT a FROM t;");
  struct Case {
    std::string table;
    std::vector<std::string> columns, keys, indexes;
  };
  const Case cases[] = {
      {"t",
       {"b TEXT 'x'", "a INTEGER NULL", "c  NULL"},
       {"a", "b"},
       {"sqlite_autoindex_t_1 pk (a,b)", "odd \"name  (c)", "t_c unique (c,a)"}},
      {"v", {"a INTEGER NULL"}, {}, {}},
  };
  for (const auto& c : cases) {
    Recorder recorder;
    adapter().GetTableSchema({}, c.table, recorder, "s1", "q1");
    ASSERT_EQ(recorder.schemas.size(), 1u);
    const auto& schema = recorder.schemas[0];
    ASSERT_TRUE(schema.Success) << schema.ErrorMessage;
    std::vector<std::string> columns, indexes;
    for (const auto& col : *schema.Columns)
      columns.push_back(col.Name + " " + col.Type + " " + col.DefaultValue);
    for (const auto& index : *schema.Indexes) {
      std::string text = index.Name + " " + (index.Primary ? "pk" : index.Unique ? "unique" : "");
      text += " (";
      for (size_t i = 0; i < index.Columns->size(); ++i)
        text += (i ? "," : "") + index.Columns->at(i);
      indexes.push_back(text + ")");
    }
    EXPECT_EQ(columns, c.columns) << c.table;
    EXPECT_EQ(*schema.PrimaryKeys, c.keys) << c.table;
    EXPECT_EQ(indexes, c.indexes) << c.table;
  }
  // A missing table fails with the engine's message.
  Recorder missing;
  adapter().GetTableSchema({}, "nope", missing, "s1", "q2");
  ASSERT_EQ(missing.schemas.size(), 1u);
  EXPECT_FALSE(missing.schemas[0].Success);
  EXPECT_EQ(missing.schemas[0].ErrorMessage, "no such table: nope");
}

TEST_F(SqliteAdapterTest, ServerInfoFieldsCarryTypesAndForeignKeys) {
  // The quote in the child table's name tests quoting inside the metadata queries.
  setUpDatabase(
      "CREATE TABLE parent(id INTEGER PRIMARY KEY, code TEXT);"
      "CREATE TABLE \"it's\"(id INTEGER, parent_id INTEGER REFERENCES parent(id), "
      "other INTEGER REFERENCES parent, note VARCHAR(20));");
  Recorder recorder;
  adapter().GetServerInfo({}, recorder, "s1", "m1", true);
  ASSERT_EQ(recorder.infos.size(), 1u);
  const auto& tables = *recorder.infos[0].Databases->front().Tables;
  ASSERT_EQ(tables.size(), 2u);
  // Tables are listed by name, so "it's" comes before "parent" even though it was created second.
  const auto& child = tables[0];
  EXPECT_EQ(child.Name, "it's");
  struct Want {
    const char* name;
    const char* type;
    const char* fkTable;
    const char* fkField;
  };
  const Want want[] = {{"id", "INTEGER", "", ""},
                       {"parent_id", "INTEGER", "parent", "id"},
                       {"other", "INTEGER", "parent", ""},
                       {"note", "VARCHAR(20)", "", ""}};
  ASSERT_EQ(child.Fields->size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    const auto& f = child.Fields->at(i);
    EXPECT_EQ(f.Name, want[i].name);
    EXPECT_EQ(f.Type, want[i].type);
    EXPECT_EQ(f.FkTable, want[i].fkTable);
    EXPECT_EQ(f.FkField, want[i].fkField);
  }
  EXPECT_EQ(tables[1].Fields->size(), 2u);
}

TEST_F(SqliteAdapterTest, ServerInfoWithoutFieldsListsNamesOnly) {
  setUpDatabase(
      "CREATE TABLE b(id INTEGER PRIMARY KEY, note TEXT);"
      "CREATE TABLE a(id INTEGER, b_id INTEGER REFERENCES b(id));"
      "CREATE VIEW v AS SELECT * FROM a;");
  Recorder recorder;
  // The last argument false asks for names only.
  adapter().GetServerInfo({}, recorder, "s1", "m1", true, false);
  ASSERT_EQ(recorder.infos.size(), 1u);
  const auto& info = recorder.infos[0];
  ASSERT_TRUE(info.Success) << info.ErrorMessage;
  const auto& db = info.Databases->front();
  ASSERT_EQ(db.Tables->size(), 2u);
  // The order is by name again: a before b, although b was created first.
  EXPECT_EQ((*db.Tables)[0].Name, "a");
  EXPECT_EQ((*db.Tables)[1].Name, "b");
  ASSERT_EQ(db.Views->size(), 1u);
  EXPECT_EQ((*db.Views)[0].Name, "v");
  // A view keeps its id and definition, which the tree's view menu shows.
  EXPECT_EQ((*db.Views)[0].Id, "view:v");
  EXPECT_EQ((*db.Views)[0].Definition, "CREATE VIEW v AS SELECT * FROM a");
  // Unset, so that the JSON says null: columns not read, unlike an object without any.
  for (const auto& t : *db.Tables) EXPECT_FALSE(t.Fields.has_value()) << t.Name;
  EXPECT_FALSE((*db.Views)[0].Fields.has_value());
  EXPECT_NE(json::Encode(info).find("\"fields\":null"), std::string::npos);
}

// No setUpDatabase call here, so connecting creates an empty file. Tables is present but empty,
// not unset.
TEST_F(SqliteAdapterTest, ServerInfoOfEmptyDatabase) {
  Recorder recorder;
  adapter().GetServerInfo({}, recorder, "s1", "m1", true);
  ASSERT_EQ(recorder.infos.size(), 1u);
  ASSERT_TRUE(recorder.infos[0].Success);
  ASSERT_EQ(recorder.infos[0].Databases->size(), 1u);
  EXPECT_TRUE(recorder.infos[0].Databases->front().Tables->empty());
}

TEST_F(SqliteAdapterTest, FailingQueryResultShape) {
  auto result = run("SELECT * FROM nope");
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.SessionId, "s1");
  EXPECT_FALSE(result.QueryId.empty());
  EXPECT_EQ(result.ErrorMessage, "no such table: nope");
  // The position stays 0 and ResultSet is unset on failure. QueryId still echoes the id made by
  // makeQuery.
  EXPECT_EQ(result.ErrorPosition, 0);
  EXPECT_FALSE(result.ResultSet.has_value());

  auto syntax = run("SELEC 1");
  EXPECT_FALSE(syntax.Success);
  EXPECT_EQ(syntax.ErrorMessage, "near \"SELEC\": syntax error");
}

TEST_F(SqliteAdapterTest, OneResultSetPerStatement) {
  auto two = run("SELECT 1; SELECT 2 AS b, 'x'");
  ASSERT_TRUE(two.Success) << two.ErrorMessage;
  ASSERT_EQ(two.ResultSet->size(), 2u);
  EXPECT_EQ(two.ResultSet->at(0).Data->at(0).Row, rowOf({"1"}));
  // An unnamed expression column is named by its text, quotes included.
  EXPECT_EQ(two.ResultSet->at(1).Columns, (std::vector<std::string>{"b", "'x'"}));
  EXPECT_EQ(two.ResultSet->at(1).Data->at(0).Row, rowOf({"2", "x"}));

  auto mixed =
      run("CREATE TABLE x(a);\n"
          "INSERT INTO x VALUES (1), (2), (3);\n"
          "CREATE TABLE y(a);\n"
          "UPDATE x SET a = a + 10 WHERE a > 1;\n"
          "SELECT a FROM x ORDER BY a; -- the end\n");
  ASSERT_TRUE(mixed.Success) << mixed.ErrorMessage;
  ASSERT_EQ(mixed.ResultSet->size(), 5u);
  // Three rows are inserted. The UPDATE with a > 1 changes the rows holding 2 and 3, so it affects
  // 2. The CREATE statements and the SELECT affect none.
  const int64_t affected[] = {0, 3, 0, 2, 0};
  for (size_t i = 0; i < 4; ++i) {
    const auto& item = mixed.ResultSet->at(i);
    EXPECT_EQ(item.RowsAffected, affected[i]) << i;
    // Statements without rows still get present, empty Columns and Data.
    EXPECT_TRUE(item.Columns && item.Columns->empty()) << i;
    EXPECT_TRUE(item.Data && item.Data->empty()) << i;
  }
  const auto& rows = *mixed.ResultSet->at(4).Data;
  ASSERT_EQ(rows.size(), 3u);
  // After the update the rows read 1, 12 and 13.
  EXPECT_EQ(rows[2].Row, rowOf({"13"}));
}

TEST_F(SqliteAdapterTest, EmptyTextGivesNoResultSets) {
  // Text with only a comment succeeds with a present but empty list of result sets.
  auto result = run("  -- nothing here\n");
  EXPECT_TRUE(result.Success);
  EXPECT_TRUE(result.ResultSet.has_value() && result.ResultSet->empty());
}

TEST_F(SqliteAdapterTest, FailureMidTextKeepsEarlierStatementsApplied) {
  // y is created, the SELECT fails, and z is never run. The failure returns no result sets at all,
  // but the earlier CREATE stays applied, so only y exists.
  auto result = run("CREATE TABLE y(a); SELECT * FROM nope; CREATE TABLE z(a)");
  EXPECT_FALSE(result.Success);
  EXPECT_FALSE(result.ResultSet.has_value());
  EXPECT_EQ(result.ErrorMessage, "no such table: nope");
  auto tables = run("SELECT name FROM sqlite_master ORDER BY name");
  ASSERT_TRUE(tables.Success);
  ASSERT_EQ(tables.ResultSet->front().Data->size(), 1u);
  EXPECT_EQ(tables.ResultSet->front().Data->at(0).Row, rowOf({"y"}));
}

TEST_F(SqliteAdapterTest, NulByteInTextEndsCleanly) {
  // The explicit length of 22 keeps the embedded NUL bytes in the text. The request must fail with
  // a message rather than stop quietly at the first NUL.
  auto result = run(std::string("SELECT 1;\0SELECT 'a\0b'", 22));
  EXPECT_FALSE(result.Success);
  EXPECT_FALSE(result.ErrorMessage.empty());
}

TEST_F(SqliteAdapterTest, CancelInterruptsLongQuery) {
  // Connects on this thread first; adapter() creates adapter_ without any locking, so two threads
  // must not be the first to call it.
  adapter();
  std::stop_source cancel;
  Recorder recorder;
  auto future = recorder.firstQuery.get_future();
  std::thread task(
      [&] { adapter().RunQuery(makeQuery(kEndlessQuery, cancel.get_token()), recorder); });
  // Gives the endless query time to start before the stop is requested.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  cancel.request_stop();
  awaitOrAbort(future);
  task.join();
  auto result = future.get();
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorMessage, "interrupted");
  EXPECT_FALSE(result.ResultSet.has_value());
  // The connection goes back to the pool and serves the next query normally.
  EXPECT_TRUE(run("SELECT 1").Success);
}

TEST_F(SqliteAdapterTest, CancelBeforeStartAndTwice) {
  std::stop_source cancel;
  cancel.request_stop();
  cancel.request_stop();
  // A token already stopped, even twice, still produces the interrupted error. This query never
  // ends, so the adapter must honour a stop that arrived before the query started.
  auto result = run(kEndlessQuery, cancel.get_token());
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorMessage, "interrupted");
}

TEST_F(SqliteAdapterTest, CancelOnlyTouchesItsOwnRequest) {
  adapter();
  std::stop_source cancelA;
  Recorder a, b;
  auto futureA = a.firstQuery.get_future();
  auto futureB = b.firstQuery.get_future();
  // A is endless and B counts up to 300000. Each thread leases its own connection from the pool.
  std::thread taskA([&] { adapter().RunQuery(makeQuery(kEndlessQuery, cancelA.get_token()), a); });
  std::thread taskB([&] {
    adapter().RunQuery(makeQuery("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                                 "WHERE x < 300000) SELECT count(*) FROM c",
                                 {}),
                       b);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Stopping A must interrupt only A's statement. B still finishes with its full count.
  cancelA.request_stop();
  awaitOrAbort(futureA);
  awaitOrAbort(futureB);
  taskA.join();
  taskB.join();
  EXPECT_EQ(futureA.get().ErrorMessage, "interrupted");
  auto resultB = futureB.get();
  ASSERT_TRUE(resultB.Success) << resultB.ErrorMessage;
  EXPECT_EQ(resultB.ResultSet->front().Data->at(0).Row, rowOf({"300000"}));
}

TEST_F(SqliteAdapterTest, TransactionLeftOpenDoesNotOutliveItsRun) {
  setUpDatabase("CREATE TABLE t(a);");
  // The run ends with its transaction still open, holding the uncommitted insert of 1.
  ASSERT_TRUE(run("BEGIN; INSERT INTO t VALUES (1)").Success);
  // Without the rollback the next write would wait for the lock and fail.
  auto insert = run("INSERT INTO t VALUES (2)");
  ASSERT_TRUE(insert.Success) << insert.ErrorMessage;
  // Only 2 is left, so the open transaction was rolled back rather than committed when its run
  // ended.
  auto rows = *run("SELECT a FROM t").ResultSet->front().Data;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Row, rowOf({"2"}));
}

TEST_F(SqliteAdapterTest, ConnectCreatesMissingFile) {
  // This works only because the adapter connects lazily, after path_ has been changed.
  path_ = (dir_ / "new.sqlite").string();
  ASSERT_FALSE(fs::exists(path_));
  adapter();
  EXPECT_TRUE(run("CREATE TABLE t(a)").Success);
  EXPECT_TRUE(fs::exists(path_));
}

TEST_F(SqliteAdapterTest, ConnectFailuresAreReturned) {
  // A path in a missing folder and a path that is a directory both fail with the engine's open
  // error.
  for (const auto& path : {(dir_ / "no" / "such" / "folder.db").string(), dir_.string()}) {
    SqliteAdapter adapter;
    Connection connection;
    connection.InitialDatabase = path;
    auto ok = adapter.Connect({}, connection);
    EXPECT_FALSE(ok) << path;
    if (!ok) {
      EXPECT_EQ(ok.error().Message(), "unable to open database file") << path;
    }
    // Closing after a failed connect, or with no connect at all, still succeeds.
    EXPECT_TRUE(adapter.CloseConnection());
  }
  SqliteAdapter neverConnected;
  EXPECT_TRUE(neverConnected.CloseConnection());
}

TEST_F(SqliteAdapterTest, RequestsAfterCloseFailWithoutCrashing) {
  adapter();
  // adapter_ stays set, so TearDown closes it a second time.
  ASSERT_TRUE(adapter().CloseConnection());
  auto result = run("SELECT 1");
  EXPECT_FALSE(result.Success);
  // Requests after close fail with a message instead of touching a closed pool.
  EXPECT_EQ(result.ErrorMessage, "database is closed");
  EXPECT_FALSE(page("t").Success);
}

TEST_F(SqliteAdapterTest, SaveTableChangesAppliesTheText) {
  setUpDatabase(
      "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, note TEXT);"
      "INSERT INTO t VALUES (1, 'a', 'keep'), (2, 'b', 'gone');");
  UpdateRowInfo update;
  update.PkValues = std::map<std::string, std::string>{{"id", "1"}};
  update.ColData = std::map<std::string, std::string>{{"name", "O'Brien"}, {"note", kNull}};
  Recorder recorder;
  // The arguments are the columns, one new row, one update, and one delete of id 2. The empty last
  // cell of the new row is written as NULL.
  adapter().SaveTableChanges({}, "t", {"id", "name", "note"}, {{"3", "c", ""}}, {update},
                             {{{"id", "2"}}}, recorder, "q1", "m1");
  ASSERT_EQ(recorder.actions.size(), 1u);
  EXPECT_EQ(recorder.actions[0].type, "SaveTableChanges");
  EXPECT_TRUE(recorder.actions[0].success) << recorder.actions[0].error;
  EXPECT_EQ(recorder.actions[0].error, "");
  EXPECT_EQ(recorder.actions[0].sourceMessageId, "m1");
  EXPECT_EQ(recorder.actions[0].queryId, "q1");
  auto rows = *run("SELECT * FROM t ORDER BY id").ResultSet->front().Data;
  ASSERT_EQ(rows.size(), 2u);
  // The quote in O'Brien survives, and kNull in an update sets the column to NULL.
  EXPECT_EQ(rows[0].Row, (std::vector<std::string>{"1", "O'Brien", kNull}));
  EXPECT_EQ(rows[1].Row, (std::vector<std::string>{"3", "c", kNull}));
}

TEST_F(SqliteAdapterTest, SaveTableChangesReportsFailure) {
  setUpDatabase("CREATE TABLE t(id INTEGER PRIMARY KEY, v NOT NULL);");
  Recorder recorder;
  // The batch is all or nothing: the insert goes when the update after it fails, so applying
  // the mended batch again writes the new row once.
  UpdateRowInfo update;
  update.PkValues = std::map<std::string, std::string>{{"id", "1"}};
  update.ColData = std::map<std::string, std::string>{{"v", kNull}};
  // An insert of id 1, then an update setting v NULL, which breaks the NOT NULL rule. No rows
  // remain afterwards, so the insert was undone along with the failed update.
  adapter().SaveTableChanges({}, "t", {"id", "v"}, {{"1", "x"}}, {update}, {}, recorder, "q1",
                             "m1");
  ASSERT_EQ(recorder.actions.size(), 1u);
  EXPECT_FALSE(recorder.actions[0].success);
  EXPECT_EQ(recorder.actions[0].error, "NOT NULL constraint failed: t.v");
  EXPECT_EQ(run("SELECT v FROM t").ResultSet->front().Data->size(), 0u);

  // A new row with a NULL in a NOT NULL column, after a good one: neither is written.
  Recorder failedInsert;
  // An empty cell is written as NULL, so the second row fails and the first is undone with it.
  adapter().SaveTableChanges({}, "t", {"id", "v"}, {{"2", "y"}, {"3", ""}}, {}, {}, failedInsert,
                             "q3", "m3");
  ASSERT_EQ(failedInsert.actions.size(), 1u);
  EXPECT_FALSE(failedInsert.actions[0].success);
  EXPECT_EQ(run("SELECT v FROM t").ResultSet->front().Data->size(), 0u);
  // The connection is usable and outside any transaction afterwards.
  Recorder retried;
  adapter().SaveTableChanges({}, "t", {"id", "v"}, {{"2", "y"}, {"3", "z"}}, {}, {}, retried, "q4",
                             "m4");
  ASSERT_EQ(retried.actions.size(), 1u);
  EXPECT_TRUE(retried.actions[0].success) << retried.actions[0].error;
  EXPECT_EQ(run("SELECT v FROM t").ResultSet->front().Data->size(), 2u);

  Recorder empty;
  // An empty batch still reports one successful action.
  adapter().SaveTableChanges({}, "t", {}, {}, {}, {}, empty, "q2", "m2");
  ASSERT_EQ(empty.actions.size(), 1u);
  EXPECT_TRUE(empty.actions[0].success);
}

TEST_F(SqliteAdapterTest, PreviewsAndUnsupportedOperations) {
  auto& a = adapter();
  // The preview writes an empty cell as NULL, with the table and column names quoted.
  EXPECT_EQ(a.GetSaveTableChangesSQL({}, "t", {"a"}, {{""}}, {}, {}).value(),
            "\nINSERT INTO \"t\" (\"a\") VALUES (NULL);\n\n\n");
  EXPECT_EQ(a.ShowNewRecordsSQL({}, "t", {"a"}, {{"1"}}).value(), "");
  TableSchema current;
  current.Columns = std::vector<ColumnInfo>{{"1", "a", "", ""}};
  // Dropping every column of current, by comparing it with an empty schema, previews a single DROP
  // COLUMN.
  EXPECT_EQ(a.GetSchemaChangeSQLPreview("t", current, TableSchema{}).value(),
            "ALTER TABLE \"t\"\nDROP COLUMN \"a\"\n;");

  Recorder recorder;
  // The table does not exist yet, so the schema request fails. The ids are still echoed back.
  a.GetTableSchema({}, "t", recorder, "s1", "q1");
  ASSERT_EQ(recorder.schemas.size(), 1u);
  EXPECT_FALSE(recorder.schemas[0].Success);
  EXPECT_EQ(recorder.schemas[0].SessionId, "s1");
  EXPECT_EQ(recorder.schemas[0].QueryId, "q1");

  setUpDatabase("CREATE TABLE t(a);");
  // This runs after the table exists, yet it records no action and writes no row.
  a.AddNewRecordsToTable({}, "t", {"a"}, {{"1"}}, recorder, "q1", "m1");
  EXPECT_TRUE(recorder.actions.empty());
  EXPECT_TRUE(run("SELECT * FROM t").ResultSet->front().Data->empty());
}

TEST(NewAdapterTest, KnowsSqlite) {
  // The factory knows "sqlite" and refuses any other name with "unknown database type".
  EXPECT_TRUE(NewAdapter("sqlite").has_value());
  auto unknown = NewAdapter("mariadb");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().Message(), "unknown database type");
}

}  // namespace
}  // namespace talu
