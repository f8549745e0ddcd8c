// MssqlAdapter on the shared SQL adapter base, against the TDS test server of tests/mssql
// (started by scripts/with-test-services.sh): the row limit of query results, rows handed to a
// sink as they are read, table details and filtered pages. The canned tables are those of the
// test server.
#include "adapters/mssql/mssql_adapter.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "adapters/adapter_test_support.h"

namespace talu {
namespace {

using testing::Recorder;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

class MssqlAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (env("TALU_TEST_MSSQL_PORT").empty()) GTEST_SKIP() << "no TDS test server";
    // The test server's certificate is signed by the test CA.
    setenv("SSL_CERT_FILE", env("TALU_TEST_MSSQL_CA").c_str(), 1);
    Connection c;
    c.DatabaseType = "mssql";
    c.Hostname = env("TALU_TEST_MSSQL_HOST");
    c.Port = env("TALU_TEST_MSSQL_PORT");
    c.Username = env("TALU_TEST_MSSQL_USER");
    c.Password = env("TALU_TEST_MSSQL_PASSWORD");
    c.InitialDatabase = env("TALU_TEST_MSSQL_DB");
    auto ok = adapter.Connect({}, c);
    ASSERT_TRUE(ok) << ok.error().Message();
  }
  void TearDown() override { adapter.CloseConnection(); }

  QueryResult run(const std::string& sql, int64_t maxRows = 0, Recorder* into = nullptr) {
    Query q;
    q.Id = "q1";
    q.SessionId = "s1";
    q.Content = sql;
    q.MaxRows = maxRows;
    Recorder own;
    Recorder& r = into ? *into : own;
    adapter.RunQuery(q, r);
    EXPECT_EQ(r.queries.size(), 1u);
    return r.queries.empty() ? QueryResult{} : r.queries.back();
  }

  int attentions() {
    auto r = run("SELECT attentions FROM talu_test_stats");
    EXPECT_TRUE(r.Success) << r.ErrorMessage;
    return r.Success ? std::stoi(std::string(r.ResultSet->at(0).Data->at(0).Row.at(0))) : -1;
  }

  MssqlAdapter adapter;
};

TEST_F(MssqlAdapterTest, RowLimitCutsTheSetAndStopsTheBatchOnTheServer) {
  struct Case {
    const char* sql;
    int64_t maxRows;
    size_t sets;     // result sets reported
    size_t rows;     // rows of the first set
    bool truncated;  // the first set is marked cut
    bool attention;  // the server was asked to stop
  };
  const Case cases[] = {
      {"SELECT * FROM items", 0, 1, 5, false, false},
      {"SELECT * FROM items", 5, 1, 5, false, false},
      {"SELECT * FROM items", 2, 1, 2, true, true},
      {"SELECT * FROM items; SELECT 2 AS b", 1, 1, 1, true, true},
      {"SELECT * FROM items; SELECT 2 AS b", 5, 2, 5, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.sql << " limit " << c.maxRows);
    int before = attentions();
    auto r = run(c.sql, c.maxRows);
    ASSERT_TRUE(r.Success) << r.ErrorMessage;
    ASSERT_EQ(r.ResultSet->size(), c.sets);
    const auto& first = r.ResultSet->front();
    EXPECT_EQ(first.Data->size(), c.rows);
    EXPECT_EQ(first.Truncated, c.truncated);
    EXPECT_EQ(first.Columns->size(), 7u);
    EXPECT_EQ(first.Data->back().Row.at(0), std::to_string(c.rows));
    EXPECT_EQ(attentions() > before, c.attention);
  }
}

TEST_F(MssqlAdapterTest, RowsGoToTheCallersSinkAsTheyAreRead) {
  Recorder r;
  r.streamRows = true;
  auto result = run("SELECT * FROM items; SELECT * FROM empty; SELECT 3 AS c", 0, &r);
  ASSERT_TRUE(result.Success) << result.ErrorMessage;
  EXPECT_FALSE(result.ResultSet.has_value() && !result.ResultSet->empty());
  ASSERT_EQ(r.streamed.size(), 3u);
  EXPECT_EQ(r.streamed[0].Data->size(), 5u);
  EXPECT_EQ(r.streamed[0].RowsAffected, 5);
  EXPECT_EQ(r.streamed[0].Data->at(2).Row.at(1), std::string(kNullMarker));
  EXPECT_EQ(r.streamed[1].Columns, std::vector<std::string>{});  // no rows: no columns
  EXPECT_EQ(r.streamed[2].Data->at(0).Row.at(0), "3");

  // A whole table read for an export: rows to the sink, byte strings as byte lists.
  Recorder page;
  page.streamRows = true;
  adapter.GetTableData({}, "items", {}, 0, -1, page, "s1", "q2");
  ASSERT_EQ(page.pages.size(), 1u);
  const TableData& data = page.pages[0];
  ASSERT_TRUE(data.Success) << data.ErrorMessage;
  EXPECT_FALSE(data.Data.has_value() && !data.Data->empty());
  EXPECT_EQ(data.TotalRows, 5);
  EXPECT_EQ(data.PrimaryKeys, std::vector<std::string>{"id"});
  EXPECT_EQ(data.Limit, -1);
  ASSERT_EQ(page.streamed.size(), 1u);
  ASSERT_EQ(page.streamed[0].Data->size(), 5u);
  EXPECT_EQ(page.streamed[0].Data->at(1).Row.at(2), "\x01[1 2 255]");

  // The same page without a sink holds its rows.
  Recorder held;
  adapter.GetTableData({}, "items", {}, 1, 2, held, "s1", "q3");
  ASSERT_EQ(held.pages.size(), 1u);
  ASSERT_TRUE(held.pages[0].Success) << held.pages[0].ErrorMessage;
  ASSERT_EQ(held.pages[0].Data->size(), 2u);
  EXPECT_EQ(held.pages[0].Data->at(0).Row.at(2), "\x01[1 2 255]");
  EXPECT_EQ(held.pages[0].SessionId, "s1");
  EXPECT_EQ(held.pages[0].QueryId, "q3");
  EXPECT_EQ(held.pages[0].Offset, 1);
}

TEST_F(MssqlAdapterTest, TableDetailsListColumnsKeysAndIndexes) {
  Recorder r;
  // The listing tells which names stand for tables of other schemas.
  adapter.GetServerInfo({}, r, "s1", "m1", true);
  ASSERT_EQ(r.infos.size(), 1u);
  ASSERT_TRUE(r.infos[0].Success) << r.infos[0].ErrorMessage;

  adapter.GetTableSchema({}, "items", r, "s1", "q1");
  ASSERT_EQ(r.schemas.size(), 1u);
  const TableSchema& items = r.schemas[0];
  ASSERT_TRUE(items.Success) << items.ErrorMessage;
  EXPECT_EQ(items.QueryId, "q1");
  std::vector<std::string> columns;
  for (const auto& c : *items.Columns)
    columns.push_back(c.Name + " " + c.Type + " " + c.DefaultValue);
  EXPECT_EQ(columns, (std::vector<std::string>{"id int NULL", "name nvarchar(50) NULL",
                                               "data varbinary(16) NULL",
                                               "price decimal(10,2) NULL", "created datetime NULL",
                                               "ok bit ((1))", "ratio float NULL"}));
  EXPECT_EQ(items.Columns->at(0).Id.size(), 36u);
  EXPECT_EQ(*items.PrimaryKeys, std::vector<std::string>{"id"});
  ASSERT_EQ(items.Indexes->size(), 2u);
  EXPECT_TRUE(items.Indexes->at(0).Primary);
  EXPECT_TRUE(items.Indexes->at(0).Unique);
  EXPECT_EQ(*items.Indexes->at(0).Columns, std::vector<std::string>{"id"});
  EXPECT_EQ(items.Indexes->at(1).Name, "IX_items_name_created");
  EXPECT_FALSE(items.Indexes->at(1).Primary);
  EXPECT_FALSE(items.Indexes->at(1).Unique);
  EXPECT_EQ(*items.Indexes->at(1).Columns, (std::vector<std::string>{"name", "created"}));

  // A table of another schema, a table without key or index, and a table that does not exist.
  adapter.GetTableSchema({}, "sales.items", r, "s1", "q2");
  adapter.GetTableSchema({}, "odd]name", r, "s1", "q3");
  adapter.GetTableSchema({}, "missing", r, "s1", "q4");
  ASSERT_EQ(r.schemas.size(), 4u);
  for (const auto& schema : r.schemas) ASSERT_TRUE(schema.Success) << schema.ErrorMessage;
  EXPECT_EQ(r.schemas[1].Columns->at(1).Name, "region");
  EXPECT_EQ(r.schemas[1].Columns->at(1).Type, "nvarchar(20)");
  ASSERT_EQ(r.schemas[1].Indexes->size(), 1u);
  EXPECT_EQ(r.schemas[2].Columns->size(), 1u);
  EXPECT_TRUE(r.schemas[2].PrimaryKeys->empty());
  EXPECT_TRUE(r.schemas[2].Indexes->empty());
  EXPECT_TRUE(r.schemas[3].Columns->empty());
}

TEST_F(MssqlAdapterTest, FilteredPagesHoldAndCountOnlyMatchingRows) {
  struct Case {
    const char* table;
    const char* filter;
    int64_t total;                 // rows counted; -1: the page fails
    std::vector<std::string> ids;  // first column of the page's rows, in order
    const char* error;             // part of the error text of a failing page
  };
  const Case cases[] = {
      {"items", "id > 2", 3, {"3", "4", "5"}, ""},
      {"items", "[name] = N'beta'", 1, {"5"}, ""},
      {"items", "name IS NULL", 1, {"3"}, ""},
      {"items", "ratio < 0", 1, {"5"}, ""},
      {"items", "  ", 5, {"1", "2", "3", "4", "5"}, ""},
      {"sales.items", "region <> 'north'", 1, {"11"}, ""},
      {"items", "nosuch = 1", -1, {}, "Invalid column name 'nosuch'"},
      {"items", "id > 1; DELETE FROM items", -1, {}, ""},
      {"items", "id > 1) --", -1, {}, ""},
  };
  Recorder info;
  adapter.GetServerInfo({}, info, "s1", "m1", true);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.table << ": " << c.filter);
    Recorder r;
    adapter.GetFilteredTableData({}, c.table, {}, c.filter, 0, 10, r, "s1", "q1");
    ASSERT_EQ(r.pages.size(), 1u);
    const TableData& page = r.pages[0];
    EXPECT_EQ(page.QueryId, "q1");
    if (c.total < 0) {
      EXPECT_FALSE(page.Success);
      EXPECT_FALSE(page.ErrorMessage.empty());
      EXPECT_NE(page.ErrorMessage.find(c.error), std::string::npos) << page.ErrorMessage;
      continue;
    }
    ASSERT_TRUE(page.Success) << page.ErrorMessage;
    EXPECT_EQ(page.TotalRows, c.total);
    std::vector<std::string> ids;
    for (const auto& row : *page.Data) ids.emplace_back(row.Row.at(0));
    EXPECT_EQ(ids, c.ids);
  }
  // The connection still serves after a failed filter.
  EXPECT_TRUE(run("SELECT 1 AS one").Success);
}

}  // namespace
}  // namespace talu
