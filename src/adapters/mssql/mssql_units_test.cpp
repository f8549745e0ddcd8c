// The SQL Server adapter's SQL texts, refused connection values and its private configuration
// file, without a server. The protocol itself is tested end to end against the TDS test server
// (tests/e2e/mssql_test.cpp).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "adapters/adapter_test_support.h"
#include "adapters/mssql/mssql_adapter.h"
#include "adapters/mssql/tds_conn.h"

namespace talu {
namespace {

TEST(MssqlSql, NamesAreBracketQuotedWithClosingBracketsDoubled) {
  // A closing bracket inside a name is doubled, so "a]b" becomes "[a]]b]"; with an empty schema
  // only the bracketed table name is produced.
  EXPECT_EQ(MssqlTableReference("", "a]b"), "[a]]b]");
  EXPECT_EQ(MssqlTableReference("sales", "t"), "[sales].[t]");
  // Single quotes are doubled inside N'' literals; with no schema given, the query matches the
  // caller's default schema through SCHEMA_NAME().
  EXPECT_EQ(MssqlPrimaryKeysQuery("", "o'k").find("TABLE_NAME = N'o''k' AND TABLE_SCHEMA = "
                                                  "SCHEMA_NAME()") != std::string::npos,
            true);
  // A given schema is quoted the same way: "s'x" becomes N's''x'.
  EXPECT_NE(MssqlPrimaryKeysQuery("s'x", "t").find("TABLE_SCHEMA = N's''x'"), std::string::npos);
}

TEST(MssqlSql, PageQueries) {
  struct Case {
    TableDataSortInfo sort;
    int64_t offset, limit;
    std::string want;
    std::string condition = {};
  };
  // The cases cover a descending sort with a bracket in the column name, "none" as ASC, and no
  // sort column falling back to ORDER BY (SELECT NULL), since OFFSET needs an ORDER BY. They also
  // show that limit -1 drops OFFSET/FETCH entirely and that a condition is wrapped in parentheses
  // after WHERE.
  const Case cases[] = {
      {{true, "c]", "descending"},
       10,
       5,
       "SELECT * FROM [t] ORDER BY [c]]] DESC OFFSET 10 ROWS FETCH NEXT 5 ROWS ONLY"},
      {{true, "c", "none"},
       0,
       5,
       "SELECT * FROM [t] ORDER BY [c] ASC OFFSET 0 ROWS FETCH NEXT 5 ROWS ONLY"},
      {{false, "", ""},
       20,
       10,
       "SELECT * FROM [t] ORDER BY (SELECT NULL) OFFSET 20 ROWS FETCH NEXT 10 ROWS ONLY"},
      {{false, "", ""}, 0, -1, "SELECT * FROM [t] ORDER BY (SELECT NULL)"},
      {{true, "c", "ascending"}, 0, -1, "SELECT * FROM [t] ORDER BY [c] ASC"},
      {{false, "", ""},
       0,
       5,
       "SELECT * FROM [t] WHERE (a > 1 OR b = N'x') ORDER BY (SELECT NULL) OFFSET 0 ROWS FETCH "
       "NEXT 5 ROWS ONLY",
       "a > 1 OR b = N'x'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MssqlPageQuery("[t]", c.sort, c.offset, c.limit, c.condition), c.want);
  }
}

TEST(MssqlSql, ServerInformationQueryKeepsSchemasApartAndListsEveryUserTable) {
  // The server information query must not filter names by 'dt%'. It must group by object id as
  // well as schema and table name, so same-named tables in different schemas stay apart, and it
  // must not read p.Rows.
  std::string q = kMssqlServerInfoQuery;
  EXPECT_EQ(q.find("'dt%'"), std::string::npos);
  EXPECT_NE(q.find("GROUP BY\n    t.object_id, s.name, t.name"), std::string::npos);
  EXPECT_EQ(q.find("p.Rows"), std::string::npos);
}

TEST(MssqlSql, DatabaseSize) {
  // Megabyte texts are multiplied by 1048576: 16 × 1048576 = 16777216. A bare number counts as
  // megabytes too: 8.5 × 1048576 = 8912896. Unparsable or empty text gives nullopt.
  EXPECT_EQ(MssqlDatabaseSizeBytes("16.00 MB"), "16777216.00");
  EXPECT_EQ(MssqlDatabaseSizeBytes("8.00 MB"), "8388608.00");
  EXPECT_EQ(MssqlDatabaseSizeBytes("8.5"), "8912896.00");
  EXPECT_EQ(MssqlDatabaseSizeBytes("n/a"), std::nullopt);
  EXPECT_EQ(MssqlDatabaseSizeBytes(""), std::nullopt);
}

TEST(MssqlConnection, RefusedHostsAndPorts) {
  // Each host holds a character CheckHost refuses. The NUL case is built with an explicit length
  // of 3, so the string keeps the byte instead of ending at it.
  for (std::string host : std::vector<std::string>{"a;b", "a]b", "[a", "a#b", "a,b", "a\nport = 1",
                                                   std::string("a\0b", 3), "a\tb", "a\x7f"}) {
    EXPECT_NE(mssql::CheckHost(host), "") << host;
  }
  // Host names, IPv4 and IPv6 addresses and hyphens pass, so ':' and '.' are not refused.
  for (std::string host : {"localhost", "db.example.org", "127.0.0.1", "::1", "host-1"}) {
    EXPECT_EQ(mssql::CheckHost(host), "") << host;
  }
  // The port is refused when out of range, when it has a non-digit or more than five characters,
  // or when it has a leading space.
  for (std::string port : {"0", "65536", "-1", "1433;x", "abc", "99999999", " 1"}) {
    EXPECT_FALSE(mssql::ParsePort(port)) << port;
  }
  // An empty port means the default, 1433.
  EXPECT_EQ(mssql::ParsePort(""), 1433);
  EXPECT_EQ(mssql::ParsePort("1"), 1);
  EXPECT_EQ(mssql::ParsePort("65535"), 65535);

  MssqlAdapter adapter;
  Connection c;
  // Connect refuses a host that would start a new configuration section, and a port above 65535,
  // with messages naming the field.
  c.Hostname = "evil\n[global]";
  auto connected = adapter.Connect({}, c);
  ASSERT_FALSE(connected);
  EXPECT_NE(connected.error().Message().find("invalid host"), std::string::npos);
  c.Hostname = "localhost";
  c.Port = "70000";
  connected = adapter.Connect({}, c);
  ASSERT_FALSE(connected);
  EXPECT_NE(connected.error().Message().find("invalid port"), std::string::npos);
}

TEST(MssqlConnection, PrivateConfigurationRequiresVerifiedEncryption) {
  // The section must require encryption, name the CA file, check the certificate's host name, fix
  // the TDS version and text size, and hold no password.
  mssql::TdsEndpoint e{"db.example.org", 1444, "/etc/ssl/certs/ca-certificates.crt"};
  std::string text = mssql::SectionText("talu9", e);
  for (const char* line :
       {"[talu9]\n", "\thost = db.example.org\n", "\tport = 1444\n", "\tencryption = require\n",
        "\tca file = /etc/ssl/certs/ca-certificates.crt\n", "\tcheck certificate hostname = yes\n",
        "\ttds version = 7.4\n", "\ttext size = 2147483647\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(text.find("password"), std::string::npos);
}

TEST(MssqlConnection, UnconnectedAdapterAnswersEveryRequestItServes) {
  MssqlAdapter adapter;
  testing::Recorder r;
  // Each request an unconnected adapter serves is answered exactly once with a failure, so no
  // caller is left waiting.
  adapter.GetServerInfo({}, r, "s", "m", true);
  ASSERT_EQ(r.infos.size(), 1u);
  EXPECT_FALSE(r.infos[0].Success);
  EXPECT_EQ(r.infos[0].ErrorMessage, "not connected to the database");
  adapter.GetTableData({}, "t", {}, 0, 10, r, "s", "q");
  ASSERT_EQ(r.pages.size(), 1u);
  EXPECT_FALSE(r.pages[0].Success);
  Query q;
  q.Id = "q";
  q.SessionId = "s";
  q.Content = "SELECT 1";
  adapter.RunQuery(q, r);
  ASSERT_EQ(r.queries.size(), 1u);
  EXPECT_EQ(r.queries[0].ErrorMessage, "not connected to the database");
  // CloseConnection reports success even when nothing was connected.
  EXPECT_TRUE(adapter.CloseConnection());
  adapter.GetTableSchema({}, "t", r, "s", "q");
  ASSERT_EQ(r.schemas.size(), 1u);
  EXPECT_FALSE(r.schemas[0].Success);
  EXPECT_EQ(r.schemas[0].QueryId, "q");
  EXPECT_EQ(r.schemas[0].ErrorMessage, "not connected to the database");
  // Operations it does not serve: a save answers with a refusal, so no caller waits for ever;
  // new records are answered for by the caller; texts are empty.
  adapter.SaveTableChanges({}, "t", {"a"}, {{"1"}}, {}, {}, r, "q", "m");
  // AddNewRecordsToTable records no action, so after both calls r.actions holds only the save's
  // refusal.
  adapter.AddNewRecordsToTable({}, "t", {"a"}, {{"1"}}, r, "q", "m");
  ASSERT_EQ(r.actions.size(), 1u);
  EXPECT_FALSE(r.actions[0].success);
  EXPECT_EQ(r.actions[0].error, "table edits are not supported for this database");
  EXPECT_EQ(adapter.GetSaveTableChangesSQL({}, "t", {"a"}, {{"1"}}, {}, {}).value(), "");
  EXPECT_EQ(adapter.ShowNewRecordsSQL({}, "t", {"a"}, {{"1"}}).value(), "");
  TableSchema edited;
  edited.Columns = std::vector<ColumnInfo>{{"id-a", "a", "INT", ""}};
  EXPECT_EQ(adapter.GetSchemaChangeSQLPreview("t", TableSchema{}, edited).value(), "");
  adapter.GetObject({}, "k", r, "s", "q");
  ASSERT_EQ(r.objects.size(), 1u);
  EXPECT_FALSE(r.objects[0].Success);
  // GetObject fails with "not implemented" but still echoes the key, session and query ids it was
  // given.
  EXPECT_EQ(r.objects[0].ErrorMessage, "not implemented");
  EXPECT_EQ(r.objects[0].Key, "k");
  EXPECT_EQ(r.objects[0].SessionId, "s");
  EXPECT_EQ(r.objects[0].QueryId, "q");
}

}  // namespace
}  // namespace talu
