// SQL Server sessions through the real executable, against the TDS 7.4 test server of
// tests/mssql (started by scripts/with-test-services.sh). The test server answers from canned
// result sets: these tests prove our protocol handling, SQL texts and value conversions, not
// SQL Server's semantics.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/e2e/harness.h"

namespace talu::e2e {
namespace {

namespace json = boost::json;

// Each test starts from a fixture that saves and opens one connection to the TDS test server
// through a harness whose child trusts the test CA, and it keeps the connection and session ids
// for the helpers. start sends a query and returns its queryId. result then claims the next
// query-result push and the history-update push that follows it. page asks for a table page and
// claims its data push. testConnection starts a second harness with its own options, so
// environment and certificate changes stay out of the shared one. kHangGuard bounds waits that
// depend on the server.
constexpr auto kHangGuard = 60s;
// The exact error text a query carries after CSCancelQueryMsg stops it; the cancellation test
// compares it verbatim.
constexpr const char* kCanceled = "Context canceled, connection to database was lost";

// An unset variable gives an empty string, so a missing setting reaches the connection as an empty
// field, and SetUp uses an empty port to skip.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// value_to throws when the value is not a string, so a missing field fails the test with an
// exception instead of comparing an empty text.
std::string Text(const json::value& v) {
  return json::value_to<std::string>(v);
}

// The 100 KB text of the test server's table "big": the piece repeated, cut at 51,200 code
// points.
std::string BigText() {
  // Each piece is one code point of one to four UTF-8 bytes, and the loop counts pieces. 51,200
  // pieces are 4,266 rounds of 23 bytes plus the first 8 pieces (14 bytes), which gives 98,132
  // bytes.
  const std::vector<std::string> piece = {"G",  "r",  "ö",  "ß", "e",    " ",
                                          "大", "き", "い", " ", "🙂", " "};
  std::string s;
  for (size_t i = 0; i < 51200; ++i) s += piece[i % piece.size()];
  return s;
}

// The port is a parameter so the same credentials can be aimed at the plain port, or sent with an
// empty or wrong port field; every other field comes from the environment.
json::object ConnectionJson(const std::string& port) {
  return {{"id", ""},
          {"database_type", "mssql"},
          {"name", "sql server"},
          {"hostname", Env("TALU_TEST_MSSQL_HOST")},
          {"port", port},
          {"username", Env("TALU_TEST_MSSQL_USER")},
          {"password", Env("TALU_TEST_MSSQL_PASSWORD")},
          {"initial_database", Env("TALU_TEST_MSSQL_DB")}};
}

class MssqlTest : public ::testing::Test {
 protected:
  // Points the child at the test CA through SSL_CERT_FILE, so the encrypted test server's
  // certificate is accepted; the fixture's harness and most testConnection calls use it.
  static Options TrustTestCa() {
    Options o;
    o.env["SSL_CERT_FILE"] = Env("TALU_TEST_MSSQL_CA");
    return o;
  }

  void SetUp() override {
    // GTEST_SKIP in SetUp also skips the test body, so no test runs without a server port.
    if (Env("TALU_TEST_MSSQL_PORT").empty()) GTEST_SKIP() << "no TDS test server";
    auto saved = t_.ExpectReply(
        t_.Send("CSSaveConnectionMsg", {{"connection", ConnectionJson(Env("TALU_TEST_MSSQL_PORT"))},
                                        {"connectAfterSave", false}}));
    // A fatal failure in SetUp keeps the test body from running, so no test continues without a
    // saved connection.
    ASSERT_EQ(saved["success"], true) << json::serialize(saved);
    connectionId_ = Text(saved["connectionId"]);
    // Opening a session contacts the server, so it gets the longer guard instead of the 15 s
    // default.
    auto opened = t_.ExpectReply(t_.Send("CSOpenConnectionMsg", {{"connectionId", connectionId_}}),
                                 kHangGuard);
    ASSERT_EQ(opened["success"], true) << json::serialize(opened);
    session_ = Text(opened["sessionId"]);
  }

  // Returns the queryId from the immediate acknowledgement; the rows arrive later as a push that
  // result claims.
  std::string start(const std::string& sql) {
    auto ack = t_.ExpectReply(t_.Send("CSRunQueryMsg", {{"sessionId", session_}, {"query", sql}}));
    EXPECT_EQ(ack["success"], true);
    return Text(ack["queryId"]);
  }

  Json result(const std::string& queryId) {
    // Claims the first unclaimed SCQueryResult of any query and then checks that it belongs to
    // this one, which holds while one query at a time is awaited.
    auto msg = t_.ExpectPush("SCQueryResult", kHangGuard);
    EXPECT_EQ(msg["queryId"], json::value(queryId));
    // Each finished query is followed by a history update; claiming it here keeps it from piling
    // up among the pending messages.
    t_.ExpectPush("SCSQLHistoryUpdatedMsg");
    return msg;
  }

  Json run(const std::string& sql) { return result(start(sql)); }

  // offset and limit are sent as given, and the tests pass -1 as limit to get all rows. sort
  // defaults to an empty object, sent as sortInfo.
  Json page(const std::string& table, int64_t offset, int64_t limit, json::object sort = {}) {
    auto ack = t_.ExpectReply(t_.Send("CSGetTableDataMsg", {{"sessionId", session_},
                                                            {"tableName", table},
                                                            {"sortInfo", sort},
                                                            {"offset", offset},
                                                            {"limit", limit}}));
    EXPECT_EQ(ack["success"], true);
    return t_.ExpectPush("SCTableDataMsg", kHangGuard);
  }

  // The child has its own environment, so variables such as TDSDUMP or a removed SSL_CERT_FILE
  // never reach the fixture's process; that child ends when other goes out of scope.
  Json testConnection(json::object connection, Options options) {
    Talu other(std::move(options));
    return other.ExpectReply(other.Send("CSTestConnectionMsg", {{"connection", connection}}),
                             kHangGuard);
  }

  // Built before SetUp runs, so the child is already up with the test CA trusted when SetUp sends
  // its first message.
  Talu t_{TrustTestCa()};
  std::string connectionId_;
  std::string session_;
};

TEST_F(MssqlTest, TwoSelectsGiveTwoResultSetsAndARowlessSetHasNoColumns) {
  // Three statements in one batch; the third selects from an empty table and must still produce a
  // set, with empty columns and data.
  auto msg = run("SELECT 1 AS a, N'x' AS b; SELECT 2 AS c; SELECT * FROM empty");
  ASSERT_EQ(msg["success"], true) << json::serialize(msg);
  auto& sets = msg["data"].at("resultSet").as_array();
  ASSERT_EQ(sets.size(), 3u);
  // The parentheses keep the commas of the initializer list from splitting the macro's arguments.
  EXPECT_EQ(sets[0].at("columns"), (json::array{"a", "b"}));
  EXPECT_EQ(sets[0].at("columnTypes").at(0).at("databaseName"), "INT");
  EXPECT_EQ(sets[0].at("columnTypes").at(1).at("databaseName"), "NVARCHAR");
  EXPECT_EQ(sets[0].at("data").at(0).at("row"), (json::array{"1", "x"}));
  EXPECT_EQ(sets[1].at("data").at(0).at("row"), (json::array{"2"}));
  EXPECT_EQ(sets[2].at("columns"), json::array());
  EXPECT_EQ(sets[2].at("data"), json::array());

  // A statement without rows still yields a result set, and rowsAffected is read from it.
  auto insert = run("INSERT INTO items VALUES (9, N'n', NULL, 1, NULL, 1, 0)");
  ASSERT_EQ(insert["success"], true);
  EXPECT_EQ(insert["data"].at("resultSet").at(0).at("rowsAffected"), 1);
}

TEST_F(MssqlTest, ValuesInQueryResultsAndTablePages) {
  auto msg = run("SELECT * FROM items");
  ASSERT_EQ(msg["success"], true) << json::serialize(msg);
  auto& rows = msg["data"].at("resultSet").at(0).at("data").as_array();
  ASSERT_EQ(rows.size(), 5u);
  // A one-character string holding a zero byte, built with an explicit length because a plain
  // literal would stop at the zero; rows[2] shows it wherever a value is missing.
  const json::value null = json::string(std::string_view("\0", 1));
  // Raw bytes in query results: a one-byte 0x00 is not NULL; an empty varbinary is empty.
  EXPECT_EQ(rows[0].at("row"), (json::array{"1", "alpha", null, "12.50",
                                            "2024-01-02 03:04:05 +0000 UTC", "true", "0.5"}));
  EXPECT_EQ(rows[1].at("row").at(1), "Ünïcødé — 日本語 — Ελληνικά");
  // Bytes that are not UTF-8 cannot travel in the JSON text: the writer replaces them.
  EXPECT_EQ(rows[1].at("row").at(2), "\x01\x02\xEF\xBF\xBD");
  EXPECT_EQ(rows[1].at("row").at(3), null);
  // A float of one million comes back as 1e+06, while 100000 below stays plain.
  EXPECT_EQ(rows[1].at("row").at(6), "1e+06");
  EXPECT_EQ(rows[2].at("row"), (json::array{"3", null, null, "-0.75", null, null, null}));
  EXPECT_EQ(rows[3].at("row").at(2), "");
  EXPECT_EQ(rows[3].at("row").at(6), "100000");

  auto data = page("items", 0, 10);
  ASSERT_EQ(data["success"], true) << json::serialize(data);
  auto& d = data["data"].as_object();
  EXPECT_EQ(d["totalRows"], 5);
  EXPECT_EQ(d["primaryKeys"], (json::array{"id"}));
  auto& prow = d["data"].as_array();
  // Table pages render binary differently from query results: a \x01 prefix, then the bytes as
  // decimal numbers in brackets. So 0x00 becomes \x01[0], an empty value becomes \x01[], and NULL
  // is still the zero byte.
  EXPECT_EQ(prow[0].at("row").at(2), "\x01[0]");
  EXPECT_EQ(prow[1].at("row").at(2), "\x01[1 2 255]");
  EXPECT_EQ(prow[2].at("row").at(2), null);
  EXPECT_EQ(prow[3].at("row").at(2), "\x01[]");
}

TEST_F(MssqlTest, LargeValuesArriveWhole) {
  auto msg = run("SELECT * FROM big");
  ASSERT_EQ(msg["success"], true) << json::serialize(msg).substr(0, 500);
  auto& row = msg["data"].at("resultSet").at(0).at("data").at(0).at("row").as_array();
  std::string body = Text(row.at(1));
  // Sizes are compared first so that a mismatch reports two lengths; EXPECT_TRUE on the equality
  // keeps the 100 KB texts out of the failure message.
  EXPECT_EQ(body.size(), BigText().size());
  EXPECT_TRUE(body == BigText());
  std::string ascii;
  // The third column starts with codes 0 to 127 in order, which checks that control characters,
  // the zero byte among them, pass through the JSON unchanged.
  for (int i = 0; i < 128; ++i) ascii += static_cast<char>(i);
  EXPECT_TRUE(std::string_view(row.at(2).as_string()).starts_with(ascii));
  auto columns = msg["data"].at("resultSet").at(0).at("columnTypes").as_array();
  EXPECT_EQ(columns.at(1).at("databaseName"), "NVARCHAR");

  auto data = page("big", 0, 1);
  ASSERT_EQ(data["success"], true);
  std::string blob = Text(data["data"].at("data").at(0).at("row").at(2));
  // The page form of the same bytes starts at 0 and ends at 255, so the whole byte range survives
  // in decimal.
  EXPECT_TRUE(blob.starts_with("\x01[0 1 2 3 "));
  EXPECT_TRUE(blob.ends_with(" 253 254 255]"));
}

TEST_F(MssqlTest, TablePagesSortedAndUnsortedAndNamesOfOtherSchemas) {
  // Offset 1 and limit 2 over names sorted descending skip the first name and return the next two,
  // delta then beta.
  auto byName = page("items", 1, 2,
                     {{"hasSortInfo", true}, {"columnName", "name"}, {"sortOrder", "descending"}});
  ASSERT_EQ(byName["success"], true) << json::serialize(byName);
  auto& rows = byName["data"].at("data").as_array();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("row").at(1), "delta");
  EXPECT_EQ(rows[1].at("row").at(1), "beta");
  EXPECT_EQ(byName["data"].at("offset"), 1);

  auto none =
      page("items", 0, 2, {{"hasSortInfo", true}, {"columnName", "id"}, {"sortOrder", "none"}});
  EXPECT_EQ(none["data"].at("data").at(0).at("row").at(0), "1");  // ascending
  auto unsorted = page("items", 3, 10);
  EXPECT_EQ(unsorted["data"].at("data").as_array().size(), 2u);
  // A limit of -1 returns all five rows.
  auto all = page("items", 0, -1);
  EXPECT_EQ(all["data"].at("data").as_array().size(), 5u);

  // The name holds a closing bracket, which must be quoted for the page to find the table.
  auto odd = page("odd]name", 0, 10);
  ASSERT_EQ(odd["success"], true) << json::serialize(odd);
  EXPECT_EQ(odd["data"].at("data").at(0).at("row"), (json::array{"7"}));

  // Tables of other schemas are named "schema.name" once the server information listed them.
  auto info = t_.ExpectReply(t_.Send("CSGetServerInfoMsg", {{"sessionId", session_}}), kHangGuard);
  ASSERT_EQ(info["success"], true) << json::serialize(info);
  auto sales = page("sales.items", 0, 10);
  ASSERT_EQ(sales["success"], true) << json::serialize(sales);
  EXPECT_EQ(sales["data"].at("data").at(1).at("row"), (json::array{"11", "south"}));
  EXPECT_EQ(sales["data"].at("totalRows"), 2);

  auto missing = page("nope", 0, 10);
  EXPECT_EQ(missing["success"], false);
  // The server's error text is passed through verbatim and shows that the table name was sent in
  // brackets.
  EXPECT_EQ(missing["data"].at("errorMessage"), "Invalid object name '[nope]'.");
}

TEST_F(MssqlTest, ServerInformationWithSizes) {
  auto info = t_.ExpectReply(t_.Send("CSGetServerInfoMsg", {{"sessionId", session_}}), kHangGuard);
  ASSERT_EQ(info["success"], true) << json::serialize(info);
  auto& si = info["serverInfo"].as_object();
  std::map<std::string, int64_t> sizes;
  // Sizes are keyed by the names the server information lists, so the sales schema's table appears
  // as sales.items beside items.
  for (auto& t : si["databases"].at(0).at("tables").as_array()) {
    sizes[Text(t.at("name"))] = t.at("tableSizeBytes").as_int64();
  }
  EXPECT_EQ(sizes["items"], 16384);
  EXPECT_EQ(sizes["sales.items"], 8192);  // same name, other schema: kept apart
  EXPECT_TRUE(sizes.contains("dtlog"));   // names beginning with "dt" are user tables too
  EXPECT_EQ(sizes["big"], 425984);
  auto& ex = si["exParams"].as_object();
  EXPECT_EQ(ex["DatabaseSize"], "16777216.00");
  EXPECT_EQ(ex["ProductVersion"], "16.0.1000.6");
  EXPECT_NE(Text(ex["Version"]).find("TDS test server"), std::string::npos);
}

TEST_F(MssqlTest, ServerErrorsCancellationAndALostConnection) {
  auto bad = run("SELEC 1");
  EXPECT_EQ(bad["success"], false);
  EXPECT_EQ(bad["errorMessage"], "Incorrect syntax near 'SELEC'.");

  // The test server counts attention packets; reading the count before and after the cancel shows
  // that the cancel reached the server.
  auto attentionsBefore = run("SELECT attentions FROM talu_test_stats");
  std::string before =
      Text(attentionsBefore["data"].at("resultSet").at(0).at("data").at(0).at("row").at(0));

  // A thirty-second wait leaves time for the page and the cancel while the query still runs.
  auto queryId = start("WAITFOR DELAY '00:00:30'");
  // The session's other requests are served meanwhile, on connections of their own.
  auto during = page("items", 0, 2);
  EXPECT_EQ(during["success"], true);
  // No result may have arrived yet, so the page above was not queued behind the running query.
  for (auto& m : t_.Pending()) EXPECT_NE(m["messageType"], "SCQueryResult") << "still running";
  auto reply =
      t_.ExpectReply(t_.Send("CSCancelQueryMsg", {{"sessionId", session_}, {"queryId", queryId}}));
  EXPECT_EQ(reply["success"], true);
  auto cancelled = result(queryId);
  EXPECT_EQ(cancelled["success"], false);
  EXPECT_EQ(cancelled["errorMessage"], kCanceled);
  // A cancelled query carries null for its result sets, not an empty array.
  EXPECT_TRUE(cancelled["data"].at("resultSet").is_null());

  auto after = run("SELECT attentions FROM talu_test_stats");
  std::string count = Text(after["data"].at("resultSet").at(0).at("data").at(0).at("row").at(0));
  // EXPECT_GE rather than EXPECT_EQ allows extra attentions between the two readings.
  EXPECT_GE(std::stoi(count), std::stoi(before) + 1) << "the server saw the attention";

  // This table makes the test server drop the connection during the result; only a nonempty error
  // is required, not its text.
  auto dropped = run("SELECT * FROM talu_drop_mid_result");
  EXPECT_EQ(dropped["success"], false);
  EXPECT_NE(Text(dropped["errorMessage"]), "");
  // The process lives on and the session keeps working.
  auto again = run("SELECT 5");
  EXPECT_EQ(again["success"], true);
  EXPECT_EQ(again["data"].at("resultSet").at(0).at("data").at(0).at("row"), (json::array{"5"}));
}

TEST_F(MssqlTest, TheEnvironmentCannotRedirectOrDumpConnections) {
  // FreeTDS would follow these; the executable removes them before any thread starts.
  auto dump = t_.DataDir() / "tds.dump";
  Options o = TrustTestCa();
  // The dump path lies in the fixture's existing data directory, so a file would appear there if
  // dumping took effect.
  o.env["TDSDUMP"] = dump.string();
  o.env["TDSPORT"] = "1";
  o.env["TDSHOST"] = "192.0.2.1";
  o.env["TDSVER"] = "5.0";
  // Success shows that the port, host and version variables were all ignored, since any of them
  // would send the connection elsewhere or change its protocol.
  auto tested = testConnection(ConnectionJson(Env("TALU_TEST_MSSQL_PORT")), o);
  EXPECT_EQ(tested["success"], true) << json::serialize(tested);
  EXPECT_FALSE(std::filesystem::exists(dump));
}

TEST_F(MssqlTest, LoginFieldsCertificatesAndRefusedValues) {
  // The password holds ';' and '\'' and reached the server whole (the session opened); the
  // login carried the user and database as fields of their own.
  auto login = run("SELECT last_login FROM talu_test_stats");
  // The test server records the fields of the last login; the packet size of 4096 is part of the
  // expected text.
  EXPECT_EQ(login["data"].at("resultSet").at(0).at("data").at(0).at("row").at(0),
            json::value("user=" + Env("TALU_TEST_MSSQL_USER") +
                        ";database=" + Env("TALU_TEST_MSSQL_DB") + ";packet=4096"));

  auto port = Env("TALU_TEST_MSSQL_PORT");
  // The test CA is not trusted by the system: the certificate is refused.
  Options untrusted;
  // SSL_CERT_FILE gets "-" instead of the test CA, so this child is not told to trust it.
  untrusted.env["SSL_CERT_FILE"] = "-";
  auto refused = testConnection(ConnectionJson(port), untrusted);
  EXPECT_EQ(refused["success"], false) << json::serialize(refused);
  // The refusal names host and port; this exact text matches only when the test host is 127.0.0.1.
  EXPECT_EQ(refused["errorMessage"],
            json::value("Adaptive Server connection failed (127.0.0.1:" + port +
                        "): the connection must be encrypted, with a server certificate trusted "
                        "by this system"));
  // Once its CA is trusted, the same server is accepted.
  auto accepted = testConnection(ConnectionJson(port), TrustTestCa());
  EXPECT_EQ(accepted["success"], true) << json::serialize(accepted);
  // "host,port" names the port, whatever the port field holds.
  for (std::string field : {"", "5432"}) {
    auto hostPort = ConnectionJson(field);
    hostPort["hostname"] = Env("TALU_TEST_MSSQL_HOST") + "," + port;
    EXPECT_EQ(testConnection(hostPort, TrustTestCa())["success"], true) << field;
  }

  // A server that offers no encryption is refused.
  auto plain = testConnection(ConnectionJson(Env("TALU_TEST_MSSQL_PLAIN_PORT")), TrustTestCa());
  EXPECT_EQ(plain["success"], false);
  EXPECT_NE(Text(plain["errorMessage"]).find("must be encrypted"), std::string::npos);

  auto wrong = ConnectionJson(port);
  // A wrong password holding ; and ' must come back as a login failure from the server.
  wrong["password"] = "p;w'd";
  auto denied = testConnection(wrong, TrustTestCa());
  EXPECT_EQ(denied["success"], false);
  EXPECT_NE(Text(denied["errorMessage"]).find("Login failed for user"), std::string::npos)
      << json::serialize(denied);

  struct Case {
    std::string host, port, error;
  };
  // Hosts carrying a semicolon, a line break or brackets are refused, as are ports 0 and 65536
  // (just outside the TCP range) and a port with non-digits, each with the listed text.
  const Case cases[] = {
      {"127.0.0.1;encrypt=false", port, "invalid host"},
      {"127.0.0.1\nport = 1", port, "invalid host"},
      {"[127.0.0.1]", port, "invalid host"},
      {"127.0.0.1", "0", "invalid port"},
      {"127.0.0.1", "65536", "invalid port"},
      {"127.0.0.1", "14x", "invalid port"},
  };
  for (const auto& c : cases) {
    auto conn = ConnectionJson(c.port);
    conn["hostname"] = c.host;
    auto r = testConnection(conn, TrustTestCa());
    EXPECT_EQ(r["success"], false) << c.host << " " << c.port;
    EXPECT_NE(Text(r["errorMessage"]).find(c.error), std::string::npos) << json::serialize(r);
  }
}

}  // namespace
}  // namespace talu::e2e
