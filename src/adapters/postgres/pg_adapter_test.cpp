// PgAdapter against the real test server started by the test command.
#include "adapters/postgres/pg_adapter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "adapters/postgres/pg_test_support.h"

namespace talu::pg {
namespace {

using testing::Recorder;

// The NULL marker as text, so expected rows can list it beside ordinary cell values; an empty
// string in a cell must never compare equal to it.
const std::string kNull(kNullMarker);

// Each test gets a fresh adapter; TearDown closes it even when the test skipped or failed midway,
// and closing an adapter that never connected does nothing because its pool and tunnel pointers
// are still empty.
class PgAdapterTest : public ::testing::Test {
 protected:
  // Connects the adapter to the test server; `server` stays empty when the test was skipped.
  void connect(const testing::PgServer& s) {
    server = s;
    // An empty stop token can never be stopped. A failed ASSERT in this helper returns only from
    // the helper, so the test goes on and its queries then fail on their own.
    auto ok = adapter.Connect({}, testing::DirectConnection(s));
    ASSERT_TRUE(ok.has_value()) << ok.error().Message();
  }
  void TearDown() override { adapter.CloseConnection(); }

  // Wraps the text in a Query with the fixed ids "s1" and "q1", which some tests compare against
  // the result. Exactly one result is expected per RunQuery; when none arrives, a default result
  // is returned so the caller's checks fail instead of reading past an empty list.
  QueryResult run(const std::string& sql, std::stop_token ctx = {}) {
    Query q;
    q.Id = "q1";
    q.SessionId = "s1";
    q.Content = sql;
    q.Context = ctx;
    Recorder r;
    adapter.RunQuery(q, r);
    EXPECT_EQ(r.queries.size(), 1u);
    return r.queries.empty() ? QueryResult{} : r.queries.front();
  }

  // Reads one page through GetTableData with no sort and no condition; the default limit of 100
  // covers every small table used here.
  TableData page(const std::string& table, int64_t offset = 0, int64_t limit = 100) {
    Recorder r;
    adapter.GetTableData({}, table, {}, offset, limit, r, "s1", "q1");
    EXPECT_EQ(r.pages.size(), 1u);
    return r.pages.empty() ? TableData{} : r.pages.front();
  }

  // The server's type names of an item's columns; an item without column types, as a command that
  // returns no rows gives, yields an empty list.
  std::vector<std::string> types(const QueryResultItem& item) {
    std::vector<std::string> out;
    for (const auto& t : item.ColumnTypes.value_or(std::vector<TableColumnType>{})) {
      out.push_back(t.DatabaseName);
    }
    return out;
  }

  PgAdapter adapter;
  testing::PgServer server;
};

// The test server's password holds at least one of @ / ? %, each of which must be percent-encoded
// in a connection URL; reading current_user back shows the encoded URL reached the server as the
// right user.
TEST_F(PgAdapterTest, ConnectsWithAPasswordNeedingPercentEncoding) {
  TALU_PG_SERVER_OR_SKIP(s);
  EXPECT_NE(s.password.find_first_of("@/?%"), std::string::npos);
  connect(s);
  auto r = run("select current_user");
  ASSERT_TRUE(r.Success) << r.ErrorMessage;
  EXPECT_EQ(r.ResultSet->at(0).Data->at(0).Row.at(0), s.user);
}

// Connect's ping fails, so the adapter keeps no pool. The error carries the server's text but
// never the password. A later RunQuery on this unconnected adapter still reports exactly one
// failed result rather than nothing.
TEST_F(PgAdapterTest, WrongPasswordFailsWithoutShowingIt) {
  TALU_PG_SERVER_OR_SKIP(s);
  auto c = testing::DirectConnection(s);
  c.Password = "not-the-password-xyz";
  PgAdapter other;
  auto ok = other.Connect({}, c);
  ASSERT_FALSE(ok.has_value());
  EXPECT_NE(ok.error().Message().find("password authentication failed"), std::string::npos)
      << ok.error().Message();
  EXPECT_EQ(ok.error().Message().find("not-the-password-xyz"), std::string::npos);
  Recorder r;
  Query q;
  q.Content = "select 1";
  other.RunQuery(q, r);
  ASSERT_EQ(r.queries.size(), 1u);
  EXPECT_FALSE(r.queries[0].Success);
}

// Two statements give two items in order. The second item's row count 1 comes from the digits at
// the end of its command tag, and the NULL cell arrives as the marker.
TEST_F(PgAdapterTest, OneItemPerStatementWithNullMarker) {
  TALU_PG_SERVER_OR_SKIP(s);
  connect(s);
  auto r = run("SELECT 1; SELECT 'a', NULL");
  ASSERT_TRUE(r.Success) << r.ErrorMessage;
  ASSERT_EQ(r.ResultSet->size(), 2u);
  EXPECT_EQ(r.ResultSet->at(0).Data->at(0).Row, std::vector<std::string>{"1"});
  EXPECT_EQ(types(r.ResultSet->at(0)), std::vector<std::string>{"int4"});
  EXPECT_EQ(r.ResultSet->at(1).Data->at(0).Row, (std::vector<std::string>{"a", kNull}));
  EXPECT_EQ(r.ResultSet->at(1).RowsAffected, 1);
  // The outcome is the result's; items leave theirs false, as every adapter does.
  EXPECT_FALSE(r.ResultSet->at(0).Success);
  EXPECT_FALSE(r.ResultSet->at(1).Success);
}

// An empty text value must stay "" while a NULL of the same type becomes the marker; the two are
// told apart by the null flag, not by the text.
TEST_F(PgAdapterTest, EmptyTextIsNotNull) {
  TALU_PG_SERVER_OR_SKIP(s);
  connect(s);
  auto r = run("SELECT '' AS e, NULL::text AS n");
  ASSERT_TRUE(r.Success) << r.ErrorMessage;
  EXPECT_EQ(r.ResultSet->at(0).Data->at(0).Row, (std::vector<std::string>{"", kNull}));
}

// pg_sleep returns void. The run marks void columns when the set begins and writes the marker into
// every one of their cells, whatever text the server sent.
TEST_F(PgAdapterTest, VoidColumnHoldsTheNullMarker) {
  TALU_PG_SERVER_OR_SKIP(s);
  connect(s);
  auto r = run("SELECT pg_sleep(0)");
  ASSERT_TRUE(r.Success) << r.ErrorMessage;
  EXPECT_EQ(types(r.ResultSet->at(0)), std::vector<std::string>{"void"});
  EXPECT_EQ(r.ResultSet->at(0).Data->at(0).Row, std::vector<std::string>{kNull});
}

// The enum and its array type are created in the database, so their names are looked up on a
// second connection during the run. "_mood" is the catalog's name for the array type, and the
// domain column reports its base type int4.
TEST_F(PgAdapterTest, TypesCreatedInTheDatabaseShowTheirNameAndText) {
  TALU_PG_SERVER_OR_SKIP(s);
  testing::Exec(
      s,
      "DROP TABLE IF EXISTS moods; DROP TYPE IF EXISTS mood; DROP DOMAIN IF EXISTS "
      "posint; CREATE TYPE mood AS ENUM ('sad','happy'); CREATE DOMAIN posint AS int "
      "CHECK (VALUE > 0); CREATE TABLE moods (id int PRIMARY KEY, m mood, p posint, "
      "ms mood[]); INSERT INTO moods VALUES (1,'happy',5,'{sad,happy}'), (2,NULL,NULL,NULL)");
  connect(s);
  auto r = run("SELECT m, p, ms FROM moods ORDER BY id");
  ASSERT_TRUE(r.Success) << r.ErrorMessage;
  // A domain's values arrive typed as the domain's base type.
  EXPECT_EQ(types(r.ResultSet->at(0)), (std::vector<std::string>{"mood", "int4", "_mood"}));
  EXPECT_EQ(r.ResultSet->at(0).Data->at(0).Row,
            (std::vector<std::string>{"happy", "5", "{sad,happy}"}));
  EXPECT_EQ(r.ResultSet->at(0).Data->at(1).Row, (std::vector<std::string>{kNull, kNull, kNull}));
  auto p = page("moods");
  ASSERT_TRUE(p.Success) << p.ErrorMessage;
  EXPECT_EQ(p.ColumnTypes->at(1).DatabaseName, "mood");
  EXPECT_EQ(p.Data->at(0).Row.at(1), "happy");
}

// Tags without trailing digits ("DROP TABLE", "CREATE TABLE") count 0; "INSERT 0 5" gives 5 and
// "UPDATE 3" gives 3. None of these statements returns rows, so no item gets column names.
TEST_F(PgAdapterTest, CommandTagsGiveRowCounts) {
  TALU_PG_SERVER_OR_SKIP(s);
  connect(s);
  auto r = run(
      "DROP TABLE IF EXISTS counted; CREATE TABLE counted (n int); "
      "INSERT INTO counted SELECT generate_series(1,5); UPDATE counted SET n = n + 1 WHERE n <= 3");
  ASSERT_TRUE(r.Success) << r.ErrorMessage;
  ASSERT_EQ(r.ResultSet->size(), 4u);
  struct Expect {
    int64_t rows;
  } expected[] = {{0}, {0}, {5}, {3}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(r.ResultSet->at(i).RowsAffected, expected[i].rows) << i;
    EXPECT_FALSE(r.ResultSet->at(i).Columns.has_value()) << i;
  }
}

// Each run's connection is detached from the pool and closed afterwards, so the changed
// search_path and the temporary table both vanish: the next SHOW matches the first, and scratch no
// longer exists.
TEST_F(PgAdapterTest, SettingsDoNotCarryOverBetweenRuns) {
  TALU_PG_SERVER_OR_SKIP(s);
  connect(s);
  auto before = run("SHOW search_path");
  ASSERT_TRUE(before.Success) << before.ErrorMessage;
  auto set =
      run("CREATE SCHEMA IF NOT EXISTS elsewhere; SET search_path TO elsewhere; "
          "CREATE TEMP TABLE scratch (x int)");
  ASSERT_TRUE(set.Success) << set.ErrorMessage;
  auto after = run("SHOW search_path");
  ASSERT_TRUE(after.Success) << after.ErrorMessage;
  EXPECT_EQ(after.ResultSet->at(0).Data->at(0).Row, before.ResultSet->at(0).Data->at(0).Row);
  EXPECT_FALSE(run("SELECT * FROM scratch").Success);
}

// Positions are 1-based character offsets into the text: "SELECT " is 7 characters, so the error
// at "," or at "nosuchfn" is at 8. The message is the server's text plus a blank plus the hint, so
// it always starts with messageStart and a blank, and it is longer only when there is a hint. The
// division error has no position (0), and a failed run carries no result set even though its first
// statement succeeded.
TEST_F(PgAdapterTest, ServerErrorsCarryPositionAndHint) {
  TALU_PG_SERVER_OR_SKIP(s);
  connect(s);
  struct Case {
    std::string sql;
    int position;
    std::string messageStart;
    bool hasHint;
  } cases[] = {
      {"SELECT ,1", 8, "syntax error at or near \",\"", false},
      {"SELECT nosuchfn()", 8, "function nosuchfn() does not exist", true},
      {"SELECT 1; SELECT 1/0", 0, "division by zero", false},
  };
  for (const auto& c : cases) {
    auto r = run(c.sql);
    EXPECT_FALSE(r.Success) << c.sql;
    EXPECT_EQ(r.ErrorPosition, c.position) << c.sql;
    EXPECT_EQ(r.ErrorMessage.rfind(c.messageStart + " ", 0), 0u) << r.ErrorMessage;
    EXPECT_EQ(r.ErrorMessage.size() > c.messageStart.size() + 1, c.hasHint) << r.ErrorMessage;
    EXPECT_EQ(r.SessionId, "s1");
    EXPECT_EQ(r.QueryId, "q1");
    EXPECT_FALSE(r.ResultSet.has_value());
  }
}

// Pages decode values (2 as "2.000000", bytea as its raw three bytes, true as "true"), while typed
// queries show the server's text ("2", the hex form "\\x0102ff", "t"). Row 2 checks that ''
// survives beside NULLs of every other type.
TEST_F(PgAdapterTest, PagesDecodeValuesWhileQueriesShowServerText) {
  TALU_PG_SERVER_OR_SKIP(s);
  testing::Exec(s,
                "DROP TABLE IF EXISTS vals; CREATE TABLE vals (id int PRIMARY KEY, "
                "d double precision, b bytea, t text, ok bool, n numeric, u uuid); "
                "INSERT INTO vals VALUES (1, 2, '\\x0102ff', 'x', true, 1.50, "
                "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'), (2, NULL, NULL, '', NULL, NULL, NULL)");
  connect(s);
  auto p = page("vals");
  ASSERT_TRUE(p.Success) << p.ErrorMessage;
  EXPECT_EQ(*p.ColumnNames, (std::vector<std::string>{"id", "d", "b", "t", "ok", "n", "u"}));
  EXPECT_EQ(p.TotalRows, 2);
  EXPECT_EQ(p.Data->at(0).Row,
            (std::vector<std::string>{"1", "2.000000", std::string("\x01\x02\xff", 3), "x", "true",
                                      "1.50", "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"}));
  EXPECT_EQ(p.Data->at(1).Row,
            (std::vector<std::string>{"2", kNull, kNull, "", kNull, kNull, kNull}));
  auto r = run("SELECT d, b, ok FROM vals WHERE id = 1");
  ASSERT_TRUE(r.Success) << r.ErrorMessage;
  EXPECT_EQ(r.ResultSet->at(0).Data->at(0).Row, (std::vector<std::string>{"2", "\\x0102ff", "t"}));
  EXPECT_EQ(types(r.ResultSet->at(0)), (std::vector<std::string>{"float8", "bytea", "bool"}));
}

// Offset 1 and limit 2 skip the first match. For "n > 50", ids 6..10 match (total 5), giving 7 and
// 8; for the array case, ids 1..3 match, giving 2 and 3. An unknown column fails with the server's
// text; a second statement, even one hidden behind an escaped quote inside an E-string, is refused
// before anything runs, which the final unfiltered total of 10 confirms.
TEST_F(PgAdapterTest, FilteredPagesHoldAndCountOnlyMatchingRows) {
  TALU_PG_SERVER_OR_SKIP(s);
  testing::Exec(s,
                "DROP TABLE IF EXISTS filtered; CREATE TABLE filtered (id int PRIMARY KEY, n int);"
                "INSERT INTO filtered SELECT x, x * 10 FROM generate_series(1, 10) x");
  connect(s);
  struct Case {
    const char* filter;
    int64_t total;
    std::vector<std::string> ids;  // offset 1, limit 2, in key order
    const char* error;             // the start of the refusal, or null
  } cases[] = {
      {"n > 50", 5, {"7", "8"}, nullptr},
      {"n = any ($$ {10, 20, 30} $$::int[])", 3, {"2", "3"}, nullptr},
      {"no_such = 1", 0, {}, "ERROR: column \"no_such\" does not exist"},
      {"1=1; DELETE FROM filtered", 0, {}, "The filter must be a single condition"},
      {"E'\\'' = ''; DELETE FROM filtered; --'", 0, {}, "The filter"},
  };
  for (const auto& c : cases) {
    Recorder r;
    adapter.GetFilteredTableData({}, "filtered", {}, c.filter, 1, 2, r, "s1", "q1");
    ASSERT_EQ(r.pages.size(), 1u) << c.filter;
    const TableData& p = r.pages.front();
    if (c.error) {
      EXPECT_FALSE(p.Success) << c.filter;
      EXPECT_TRUE(p.ErrorMessage.starts_with(c.error)) << c.filter << ": " << p.ErrorMessage;
      continue;
    }
    ASSERT_TRUE(p.Success) << c.filter << ": " << p.ErrorMessage;
    EXPECT_EQ(p.TotalRows, c.total) << c.filter;
    std::vector<std::string> ids;
    for (const auto& row : *p.Data) ids.emplace_back(row.Row.at(0));
    EXPECT_EQ(ids, c.ids) << c.filter;
  }
  EXPECT_EQ(page("filtered").TotalRows, 10);
}

// A composite key keeps its declared order (a, b), a table without a key gives an empty list, and
// a name containing a double quote must still resolve and count its one row. A missing table fails
// with the server's text and keeps the request's QueryId.
TEST_F(PgAdapterTest, PrimaryKeysOfPages) {
  TALU_PG_SERVER_OR_SKIP(s);
  testing::Exec(s,
                "DROP TABLE IF EXISTS pair, nokey, \"we\"\"ird\"; "
                "CREATE TABLE pair (a int, b text, c int, PRIMARY KEY (a, b)); "
                "CREATE TABLE nokey (a int); CREATE TABLE \"we\"\"ird\" (k int PRIMARY KEY);"
                "INSERT INTO \"we\"\"ird\" VALUES (7)");
  connect(s);
  struct Case {
    std::string table;
    std::vector<std::string> keys;
  } cases[] = {{"pair", {"a", "b"}}, {"nokey", {}}, {"we\"ird", {"k"}}};
  for (const auto& c : cases) {
    auto p = page(c.table);
    ASSERT_TRUE(p.Success) << c.table << ": " << p.ErrorMessage;
    EXPECT_EQ(p.PrimaryKeys.value_or(std::vector<std::string>{}), c.keys) << c.table;
  }
  EXPECT_EQ(page("we\"ird").TotalRows, 1);
  auto missing = page("no_such_table");
  EXPECT_FALSE(missing.Success);
  EXPECT_EQ(missing.QueryId, "q1");
  EXPECT_NE(missing.ErrorMessage.find("does not exist"), std::string::npos) << missing.ErrorMessage;
}

// The second update names a column that does not exist, so the whole save fails and the first
// update is not kept either: id 1 still reads "one".
TEST_F(PgAdapterTest, FailingSaveChangesNothing) {
  TALU_PG_SERVER_OR_SKIP(s);
  testing::Exec(s,
                "DROP TABLE IF EXISTS saved; CREATE TABLE saved (id int PRIMARY KEY, v text);"
                "INSERT INTO saved VALUES (1, 'one'), (2, 'two')");
  connect(s);
  std::vector<UpdateRowInfo> updates(2);
  updates[0].PkValues.emplace(std::map<std::string, std::string>{{"id", "1"}});
  updates[0].ColData.emplace(std::map<std::string, std::string>{{"v", "changed"}});
  updates[1].PkValues.emplace(std::map<std::string, std::string>{{"id", "2"}});
  updates[1].ColData.emplace(std::map<std::string, std::string>{{"nope", "x"}});
  Recorder r;
  adapter.SaveTableChanges({}, "saved", {"id", "v"}, {}, updates, {}, r, "q1", "m1");
  ASSERT_EQ(r.actions.size(), 1u);
  EXPECT_EQ(r.actions[0].type, "SaveTableChanges");
  EXPECT_FALSE(r.actions[0].success);
  EXPECT_NE(r.actions[0].error.find("nope"), std::string::npos) << r.actions[0].error;
  EXPECT_EQ(testing::QueryCell(s, "SELECT v FROM saved WHERE id = 1"), "one");

  // With the bad update gone, one save inserts (3, ""), updates id 1 and deletes id 2. The empty
  // cell is written as DEFAULT, and v has no default, so it becomes NULL, giving
  // "1=changed,3=NULL".
  updates.pop_back();
  adapter.SaveTableChanges({}, "saved", {"id", "v"}, {{"3", ""}}, updates, {{{"id", "2"}}}, r, "q1",
                           "m1");
  ASSERT_EQ(r.actions.size(), 2u);
  EXPECT_TRUE(r.actions[1].success) << r.actions[1].error;
  EXPECT_EQ(testing::QueryCell(s,
                               "SELECT string_agg(id || '=' || coalesce(v, 'NULL'), ',' "
                               "ORDER BY id) FROM saved"),
            "1=changed,3=NULL");
}

// The shown SQL doubles the quote in O'Brien. The first add stores a real NULL for the marker; the
// second repeats key 1 and must fail, leaving exactly one NULL row.
TEST_F(PgAdapterTest, NewRecordsReportTheirOutcome) {
  TALU_PG_SERVER_OR_SKIP(s);
  testing::Exec(s, "DROP TABLE IF EXISTS added; CREATE TABLE added (id int PRIMARY KEY, v text)");
  connect(s);
  EXPECT_EQ(*adapter.ShowNewRecordsSQL({}, "added", {"id", "v"}, {{"1", "O'Brien"}}),
            "INSERT INTO \"added\" (\"id\",\"v\") VALUES ('1','O''Brien');");
  Recorder r;
  adapter.AddNewRecordsToTable({}, "added", {"id", "v"}, {{"1", "O'Brien"}, {"2", kNull}}, r, "q",
                               "m");
  adapter.AddNewRecordsToTable({}, "added", {"id", "v"}, {{"1", "dup"}}, r, "q", "m");
  ASSERT_EQ(r.actions.size(), 2u);
  EXPECT_EQ(r.actions[0].type, "AddNewRecordsToTable");
  EXPECT_TRUE(r.actions[0].success) << r.actions[0].error;
  EXPECT_FALSE(r.actions[1].success);
  EXPECT_EQ(testing::QueryCell(s, "SELECT count(*) FROM added WHERE v IS NULL"), "1");
}

// Covers tables outside the public schema: names are "schema.table", and a schema or table whose
// name contains a dot is shown quoted. No catalog (pg_) or information_schema tables may appear in
// the listing.
TEST_F(PgAdapterTest, TablesOfOtherSchemasAreListedPagedSavedAndDescribed) {
  TALU_PG_SERVER_OR_SKIP(s);
  testing::Exec(s,
                "DROP SCHEMA IF EXISTS app CASCADE; DROP SCHEMA IF EXISTS \"my.s\" CASCADE;"
                "CREATE SCHEMA app; CREATE SCHEMA \"my.s\";"
                "CREATE TABLE app.items (id int PRIMARY KEY, name text);"
                "CREATE UNIQUE INDEX items_name ON app.items (lower(name), id);"
                "CREATE TABLE \"my.s\".\"t.1\" (k int, ref int REFERENCES app.items(id));"
                "CREATE VIEW app.item_names AS SELECT name FROM app.items;"
                "CREATE MATERIALIZED VIEW app.item_count AS SELECT count(*) AS n FROM app.items;"
                "CREATE UNIQUE INDEX item_count_n ON app.item_count (n);"
                "INSERT INTO app.items SELECT g, 'n' || g FROM generate_series(1, 150) g;"
                "INSERT INTO \"my.s\".\"t.1\" VALUES (7, 1)");
  connect(s);
  Recorder r;
  adapter.GetServerInfo({}, r, "s1", "m1", true);
  ASSERT_EQ(r.infos.size(), 1u);
  ASSERT_TRUE(r.infos[0].Success) << r.infos[0].ErrorMessage;
  const auto& db = r.infos[0].Databases->at(0);
  const Table* items = nullptr;
  const Table* odd = nullptr;
  for (const auto& t : *db.Tables) {
    if (t.Name == "app.items") items = &t;
    if (t.Name == "\"my.s\".\"t.1\"") odd = &t;
    EXPECT_NE(t.Name.rfind("pg_", 0), 0u) << t.Name;
    EXPECT_NE(t.Name.rfind("information_schema.", 0), 0u) << t.Name;
  }
  ASSERT_NE(items, nullptr);
  ASSERT_NE(odd, nullptr);
  EXPECT_GT(items->TableSizeBytes, 0);
  ASSERT_EQ(items->Fields->size(), 2u);
  ASSERT_EQ(odd->Fields->size(), 2u);
  EXPECT_EQ(odd->Fields->at(1).FkTable, "app.items");
  // Views and materialized views, each with its kind in its id and its defining query.
  const View* view = nullptr;
  const View* materialized = nullptr;
  for (const auto& v : *db.Views) {
    if (v.Name == "app.item_names") view = &v;
    if (v.Name == "app.item_count") materialized = &v;
  }
  ASSERT_NE(view, nullptr);
  ASSERT_NE(materialized, nullptr);
  EXPECT_EQ(view->Id, "view:app.item_names");
  EXPECT_EQ(materialized->Id, "matview:app.item_count");
  EXPECT_NE(view->Definition.find("FROM app.items"), std::string::npos) << view->Definition;
  EXPECT_NE(materialized->Definition.find("count(*)"), std::string::npos)
      << materialized->Definition;

  // Pages, counts and keys of the named schema's table.
  auto second = page("app.items", 100, 100);
  ASSERT_TRUE(second.Success) << second.ErrorMessage;
  EXPECT_EQ(second.TotalRows, 150);
  ASSERT_EQ(second.Data->size(), 50u);
  EXPECT_EQ(second.Data->front().Row, (std::vector<std::string>{"101", "n101"}));
  EXPECT_EQ(*second.PrimaryKeys, (std::vector<std::string>{"id"}));
  auto quoted = page("\"my.s\".\"t.1\"");
  ASSERT_TRUE(quoted.Success) << quoted.ErrorMessage;
  EXPECT_EQ(quoted.Data->at(0).Row, (std::vector<std::string>{"7", "1"}));

  // Edits go to that table, not to a table of the same name elsewhere.
  UpdateRowInfo update;
  update.PkValues = std::map<std::string, std::string>{{"id", "1"}};
  update.ColData = std::map<std::string, std::string>{{"name", "renamed"}};
  auto sql = adapter.GetSaveTableChangesSQL({}, "app.items", {"id", "name"}, {{"151", ""}},
                                            {update}, {{{"id", "2"}}});
  // The table name is split into a quoted schema and table, the empty cell becomes DEFAULT, and
  // each statement is wrapped in blank lines.
  EXPECT_EQ(*sql,
            "\nINSERT INTO \"app\".\"items\" (\"id\",\"name\") VALUES ('151',DEFAULT);\n\n"
            "UPDATE \"app\".\"items\" SET \"name\"='renamed' WHERE \"id\"='1';\n\n"
            "DELETE FROM \"app\".\"items\" WHERE \"id\"='2';\n\n");
  adapter.SaveTableChanges({}, "app.items", {"id", "name"}, {{"151", ""}}, {update},
                           {{{"id", "2"}}}, r, "q1", "m1");
  ASSERT_EQ(r.actions.size(), 1u);
  EXPECT_TRUE(r.actions[0].success) << r.actions[0].error;
  EXPECT_EQ(testing::QueryCell(s, "SELECT name FROM app.items WHERE id = 1"), "renamed");
  // The insert of 151 and the delete of 2 cancel out in the count, so 150 confirms both ran
  // against app.items.
  EXPECT_EQ(testing::QueryCell(s, "SELECT count(*) FROM app.items"), "150");
  TableSchema current, edited;
  current.Columns = std::vector<ColumnInfo>{{"1", "name", "text", ""}};
  // The edited schema lists no columns, so the preview drops the one column the current schema
  // has.
  EXPECT_EQ(*adapter.GetSchemaChangeSQLPreview("app.items", current, edited),
            "ALTER TABLE \"app\".\"items\"\nDROP COLUMN \"name\"\n;");

  // Columns, the primary key and the indexes of the table, the key's index first.
  adapter.GetTableSchema({}, "app.items", r, "s1", "q2");
  ASSERT_EQ(r.schemas.size(), 1u);
  const auto& schema = r.schemas[0];
  ASSERT_TRUE(schema.Success) << schema.ErrorMessage;
  ASSERT_EQ(schema.Columns->size(), 2u);
  EXPECT_EQ(schema.Columns->at(1).Name, "name");
  EXPECT_EQ(*schema.PrimaryKeys, (std::vector<std::string>{"id"}));
  ASSERT_EQ(schema.Indexes->size(), 2u);
  EXPECT_EQ(schema.Indexes->at(0).Name, "items_pkey");
  EXPECT_TRUE(schema.Indexes->at(0).Primary);
  EXPECT_EQ(schema.Indexes->at(1).Name, "items_name");
  EXPECT_TRUE(schema.Indexes->at(1).Unique);
  EXPECT_FALSE(schema.Indexes->at(1).Primary);
  // An expression index reports its expression text, "lower(name)", as a column, followed by the
  // plain column id.
  EXPECT_EQ(*schema.Indexes->at(1).Columns, (std::vector<std::string>{"lower(name)", "id"}));

  // A materialized view, which the standard column view leaves out, shows its columns and
  // indexes as a table does; the view's columns are read too.
  for (const char* name : {"app.item_count", "app.item_names"}) {
    adapter.GetTableSchema({}, name, r, "s1", "q3");
    const auto& got = r.schemas.back();
    ASSERT_TRUE(got.Success) << name << ": " << got.ErrorMessage;
    ASSERT_EQ(got.Columns->size(), 1u) << name;
  }
  // The loop added item_count's schema first and item_names's last, so the second-to-last entry
  // belongs to the materialized view.
  const auto& counted = r.schemas[r.schemas.size() - 2];
  EXPECT_EQ(counted.Columns->at(0).Name, "n");
  EXPECT_EQ(counted.Columns->at(0).Type, "bigint");
  EXPECT_EQ(counted.Columns->at(0).DefaultValue, "NULL");
  EXPECT_TRUE(counted.PrimaryKeys->empty());
  ASSERT_EQ(counted.Indexes->size(), 1u);
  EXPECT_EQ(counted.Indexes->at(0).Name, "item_count_n");
  EXPECT_TRUE(counted.Indexes->at(0).Unique);
  EXPECT_EQ(r.schemas.back().Columns->at(0).Name, "name");
  testing::Exec(s, "DROP SCHEMA app CASCADE; DROP SCHEMA \"my.s\" CASCADE");
}

// A serial column reports its sequence default, a column with no default reports "NULL", and each
// column gets a 36-character id. A table name containing a quote that matches no table still
// succeeds, with no columns.
TEST_F(PgAdapterTest, SchemaAndServerInfo) {
  TALU_PG_SERVER_OR_SKIP(s);
  testing::Exec(s,
                "DROP VIEW IF EXISTS shown_v; DROP TABLE IF EXISTS shown_ref; "
                "DROP TABLE IF EXISTS shown; "
                "CREATE TABLE shown (id serial PRIMARY KEY, name text NOT NULL);"
                "CREATE TABLE shown_ref (id int, shown_id int REFERENCES shown(id), "
                "label varchar(20));"
                "CREATE VIEW shown_v AS SELECT * FROM shown");
  connect(s);
  Recorder r;
  adapter.GetTableSchema({}, "shown", r, "s1", "q1");
  ASSERT_EQ(r.schemas.size(), 1u);
  ASSERT_TRUE(r.schemas[0].Success) << r.schemas[0].ErrorMessage;
  const auto& cols = *r.schemas[0].Columns;
  ASSERT_EQ(cols.size(), 2u);
  EXPECT_EQ(cols[0].Name, "id");
  EXPECT_EQ(cols[0].Type, "integer");
  EXPECT_EQ(cols[0].DefaultValue, "nextval('shown_id_seq'::regclass)");
  EXPECT_EQ(cols[1].DefaultValue, "NULL");
  EXPECT_EQ(cols[0].Id.size(), 36u);
  adapter.GetTableSchema({}, "it's", r, "s1", "q1");
  EXPECT_TRUE(r.schemas[1].Success);
  EXPECT_TRUE(r.schemas[1].Columns->empty());

  adapter.GetServerInfo({}, r, "s1", "m1", true);
  ASSERT_EQ(r.infos.size(), 1u);
  const auto& info = r.infos[0];
  ASSERT_TRUE(info.Success) << info.ErrorMessage;
  const auto& db = info.Databases->at(0);
  bool table = false, view = false;
  for (const auto& t : *db.Tables) table |= t.Name == "shown" && t.TableSizeBytes > 0;
  for (const auto& v : *db.Views) view |= v.Name == "shown_v";
  EXPECT_TRUE(table);
  EXPECT_TRUE(view);
  // Each table lists its columns with their types and the foreign key they refer by.
  const Table* ref = nullptr;
  for (const auto& t : *db.Tables)
    if (t.Name == "shown_ref") ref = &t;
  ASSERT_NE(ref, nullptr);
  ASSERT_EQ(ref->Fields->size(), 3u);
  EXPECT_EQ(ref->Fields->at(0).Name, "id");
  EXPECT_EQ(ref->Fields->at(0).Type, "integer");
  EXPECT_EQ(ref->Fields->at(0).FkTable, "");
  EXPECT_EQ(ref->Fields->at(1).Name, "shown_id");
  EXPECT_EQ(ref->Fields->at(1).FkTable, "shown");
  EXPECT_EQ(ref->Fields->at(1).FkField, "id");
  EXPECT_EQ(ref->Fields->at(2).Type, "character varying(20)");
  const auto& ex = *info.ExtendedParams;
  // The server details that GetServerInfo adds to ExtendedParams; CurrentDatabase must name the
  // database of the test connection.
  for (const char* key : {"ServerBootTime", "Version", "CurrentDatabase", "DatabaseSize",
                          "ConnectionCount", "MaxConnections"}) {
    EXPECT_TRUE(ex.contains(key)) << key;
  }
  EXPECT_EQ(ex.at("CurrentDatabase").as_string(), s.database);
}

// Without a chosen sort, pages follow the primary key, or the rows' positions when there is
// none: rows updated between two pages (which moves them on disk) stay on their page.
TEST_F(PgAdapterTest, UnsortedPagesKeepTheirRowsAfterAnUpdate) {
  TALU_PG_SERVER_OR_SKIP(s);
  testing::Exec(s,
                "DROP TABLE IF EXISTS paged, paged_nokey; DROP VIEW IF EXISTS paged_view; "
                "CREATE TABLE paged (id int PRIMARY KEY, v text); "
                "INSERT INTO paged SELECT g, 'x' FROM generate_series(1, 250) g; "
                "UPDATE paged SET v = 'y' WHERE id <= 3; "
                "CREATE TABLE paged_nokey (n int); "
                "INSERT INTO paged_nokey SELECT g FROM generate_series(1, 10) g; "
                "CREATE VIEW paged_view AS SELECT n FROM paged_nokey");
  connect(s);
  // Ids 1 to 3 were updated after the insert, which moves those rows on disk, yet the third page
  // of 50 is still exactly 201 to 250 and the first page still starts at 1.
  auto third = page("paged", 200, 50);
  ASSERT_TRUE(third.Success) << third.ErrorMessage;
  ASSERT_EQ(third.Data->size(), 50u);
  EXPECT_EQ(third.Data->front().Row.at(0), "201");
  EXPECT_EQ(third.Data->back().Row.at(0), "250");
  auto first = page("paged", 0, 5);
  ASSERT_TRUE(first.Success) << first.ErrorMessage;
  EXPECT_EQ(first.Data->front().Row.at(0), "1");
  // Tables without a key are read in the order of their rows; views as they come.
  for (const char* table : {"paged_nokey", "paged_view"}) {
    auto p = page(table, 2, 3);
    ASSERT_TRUE(p.Success) << table << ": " << p.ErrorMessage;
    EXPECT_EQ(p.Data->size(), 3u) << table;
  }
}

// The marker comment makes the sleeping statement's text unique. The monitoring query compares the
// whole text for equality, so it never counts itself even though it contains the marker.
TEST_F(PgAdapterTest, CancellingStopsTheStatementOnTheServer) {
  TALU_PG_SERVER_OR_SKIP(s);
  connect(s);
  const std::string marker = "SELECT pg_sleep(600) /* cancel-me */";
  const std::string active =
      "SELECT count(*) FROM pg_stat_activity WHERE query = '" + marker + "' AND state = 'active'";
  std::stop_source stop;
  QueryResult result;
  // The worker blocks inside run for up to 600 seconds until the stop request reaches it.
  std::thread worker([&] { result = run(marker, stop.get_token()); });
  // Generous hang guards: these loops only wait for state changes, they do not time them.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (testing::QueryCell(s, active) != "1" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(testing::QueryCell(s, active), "1");
  // The stop is requested only after the server shows the statement as active, so the test cancels
  // a running statement rather than a request that has not yet been sent.
  stop.request_stop();
  worker.join();
  EXPECT_FALSE(result.Success);
  // A cancelled run reports the fixed cancellation text instead of whatever the connection error
  // said.
  EXPECT_EQ(result.ErrorMessage, "Context canceled, connection to database was lost");
  // The run's connection is closed after the stop, and the statement must also end on the server,
  // which is what this loop waits for.
  while (testing::QueryCell(s, active) != "0" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(testing::QueryCell(s, active), "0");
  // The adapter keeps serving after the cancellation.
  EXPECT_TRUE(run("SELECT 1").Success);
}

// A token that is already stopped makes both a query and a page fail, each still reporting exactly
// one result.
TEST_F(PgAdapterTest, CancelledRequestBeforeItStarts) {
  TALU_PG_SERVER_OR_SKIP(s);
  connect(s);
  std::stop_source stop;
  stop.request_stop();
  auto r = run("SELECT 1", stop.get_token());
  EXPECT_FALSE(r.Success);
  Recorder rec;
  adapter.GetTableData(stop.get_token(), "t", {}, 0, 10, rec, "s1", "q1");
  ASSERT_EQ(rec.pages.size(), 1u);
  EXPECT_FALSE(rec.pages[0].Success);
}

TEST_F(PgAdapterTest, ConcurrentRequestsShareThePool) {
  TALU_PG_SERVER_OR_SKIP(s);
  connect(s);
  std::vector<std::thread> workers;
  // int rather than bool: std::vector<bool> packs its elements into shared bits, so threads
  // writing different elements would race, while separate ints do not.
  std::vector<int> ok(12);
  for (size_t i = 0; i < ok.size(); ++i) {
    // Odd-numbered threads read server information on pooled connections while even-numbered ones
    // run queries on detached connections, all at the same time on one pool.
    workers.emplace_back([&, i] {
      Recorder r;
      if (i % 2) {
        adapter.GetServerInfo({}, r, "s1", "m", true);
        ok[i] = r.infos.size() == 1 && r.infos[0].Success;
      } else {
        ok[i] = run("SELECT pg_sleep(0.05)").Success;
      }
    });
  }
  for (auto& w : workers) w.join();
  for (size_t i = 0; i < ok.size(); ++i) EXPECT_TRUE(ok[i]) << i;
}

TEST_F(PgAdapterTest, IdleConnectionsClosedByTheServerAreReplaced) {
  TALU_PG_SERVER_OR_SKIP(s);
  connect(s);
  Recorder r;
  adapter.GetServerInfo({}, r, "s1", "m", true);
  // Waits (up to 10 s) until each idle connection of the pool has ended.
  testing::Exec(s,
                "SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity WHERE "
                "usename = current_user AND pid <> pg_backend_pid() AND state = 'idle'");
  adapter.GetServerInfo({}, r, "s1", "m", true);
  ASSERT_EQ(r.infos.size(), 2u);
  EXPECT_TRUE(r.infos[1].Success) << r.infos[1].ErrorMessage;
}

TEST_F(PgAdapterTest, CopyToTheClientIsRefused) {
  TALU_PG_SERVER_OR_SKIP(s);
  connect(s);
  // COPY TO STDOUT and COPY FROM STDIN both put the connection into copy mode, which the run
  // refuses with a fixed text; in the second case the statement before the COPY succeeds first.
  // The adapter must keep serving afterwards.
  for (const char* sql :
       {"COPY (SELECT 1) TO STDOUT", "CREATE TEMP TABLE c (x int); COPY c FROM STDIN"}) {
    auto r = run(sql);
    EXPECT_FALSE(r.Success) << sql;
    EXPECT_EQ(r.ErrorMessage, "COPY FROM STDIN and COPY TO STDOUT are not supported");
  }
  EXPECT_TRUE(run("SELECT 1").Success);
}

}  // namespace
}  // namespace talu::pg
