// Queries on SQLite sessions through the real executable: result sets per statement, NULL and
// blob cells, failures, and cancellation of a long-running query.
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace talu::e2e {
namespace {

namespace json = boost::json;

// Runs until cancelled: counts an endless recursive sequence.
constexpr const char* kEndlessQuery =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";
// Generous bound after which a result that never came counts as a hang.
constexpr auto kHangGuard = 60s;

// A saved SQLite connection on a file in the data directory, and sessions opened on it.
class SqliteQueryTest : public ::testing::Test {
 protected:
  // Saves the connection with an empty id, so the id to use comes back in the reply's
  // connectionId. Every later open and every history check depends on it. A failed ASSERT in SetUp
  // stops the test body from running.
  void SetUp() override {
    auto reply = t_.ExpectReply(t_.Send(
        "CSSaveConnectionMsg",
        {{"connection", json::object{{"id", ""},
                                     {"database_type", "sqlite"},
                                     {"name", "e2e"},
                                     {"initial_database", (t_.DataDir() / "e2e.sqlite").string()}}},
         {"connectAfterSave", false}}));
    ASSERT_EQ(reply["success"], true);
    connectionId_ = json::value_to<std::string>(reply["connectionId"]);
    session_ = openSession();
  }

  // Each call opens a new session on the same saved connection. One test uses a second session to
  // show that query ids belong to the session that started them.
  std::string openSession() {
    auto reply = t_.ExpectReply(t_.Send("CSOpenConnectionMsg", {{"connectionId", connectionId_}}));
    EXPECT_EQ(reply["messageType"], "SCOpenConnectionResultMsg");
    EXPECT_EQ(reply["success"], true) << json::serialize(reply);
    return json::value_to<std::string>(reply["sessionId"]);
  }

  // Starts a query and returns its id.
  std::string start(const std::string& sql, const std::string& session) {
    // The reply only acknowledges that the query started and hands out its id. The rows or the
    // error come later, in a separate push that result() waits for.
    auto ack = t_.ExpectReply(t_.Send("CSRunQueryMsg", {{"sessionId", session}, {"query", sql}}));
    EXPECT_EQ(ack["messageType"], "SCRunQueryResponse");
    EXPECT_EQ(ack["success"], true);
    return json::value_to<std::string>(ack["queryId"]);
  }

  // The "SCQueryResult" of the query, followed by its history update.
  Json result(const std::string& queryId) {
    // Waits up to kHangGuard for the query's result, then requires the history update that follows
    // it to name this test's connection.
    auto msg = t_.ExpectPush("SCQueryResult", kHangGuard);
    EXPECT_EQ(msg["queryId"], json::value(queryId));
    auto history = t_.ExpectPush("SCSQLHistoryUpdatedMsg");
    EXPECT_EQ(history["connectionId"], json::value(connectionId_));
    return msg;
  }

  // Starts the SQL on the default session and blocks until its result and history update have both
  // arrived.
  Json run(const std::string& sql) { return result(start(sql, session_)); }

  Json cancel(const std::string& session, const std::string& queryId) {
    auto reply =
        t_.ExpectReply(t_.Send("CSCancelQueryMsg", {{"sessionId", session}, {"queryId", queryId}}));
    EXPECT_EQ(reply["messageType"], "SCCancelQueryResponse");
    EXPECT_EQ(reply["queryId"], json::value(queryId));
    return reply;
  }

  Talu t_;
  std::string connectionId_;
  std::string session_;
};

// Collects the "row" arrays of result set number `set`. For a SELECT returning 42, that gives
// [["42"]]. The at() calls throw if the message lacks that set or field.
json::array rowsOf(Json& msg, size_t set) {
  json::array rows;
  for (auto& row : msg["data"].at("resultSet").at(set).at("data").as_array()) {
    rows.push_back(row.at("row"));
  }
  return rows;
}

TEST_F(SqliteQueryTest, EveryStatementGivesItsResultSet) {
  auto msg =
      run("CREATE TABLE t(id INTEGER PRIMARY KEY, s TEXT, b BLOB);"
          "INSERT INTO t VALUES (1, NULL, x'0102'), (2, 'two', NULL);"
          "SELECT 1 AS one; SELECT * FROM t ORDER BY id");
  ASSERT_EQ(msg["success"], true) << json::serialize(msg);
  auto& data = msg["data"].as_object();
  EXPECT_EQ(data["sessionId"], json::value(session_));
  EXPECT_EQ(data["success"], true);
  auto& sets = data["resultSet"].as_array();
  // There is one result set per statement: the CREATE, the INSERT, SELECT 1 and the final SELECT,
  // which gives four.
  ASSERT_EQ(sets.size(), 4u);
  EXPECT_EQ(sets[0].at("columns"), json::array());
  EXPECT_EQ(sets[0].at("rowsAffected"), 0);
  EXPECT_EQ(sets[1].at("columns"), json::array());
  // The INSERT wrote two rows, so it reports 2, while the CREATE reports 0. Neither has columns.
  EXPECT_EQ(sets[1].at("rowsAffected"), 2);
  EXPECT_EQ(rowsOf(msg, 2), (json::array{json::array{"1"}}));
  EXPECT_EQ(sets[3].at("columns"), (json::array{"id", "s", "b"}));
  EXPECT_EQ(sets[3].at("columnTypes"), (json::array{json::object{{"databaseName", "INTEGER"}},
                                                    json::object{{"databaseName", "TEXT"}},
                                                    json::object{{"databaseName", "BLOB"}}}));
  // Every cell arrives as a string. A NULL cell is a one-character string holding a NUL byte, and
  // the blob x'0102' is the letter 'b' followed by its two raw bytes.
  EXPECT_EQ(rowsOf(msg, 3), (json::array{json::array{"1", std::string(1, '\0'), "b\x01\x02"},
                                         json::array{"2", "two", std::string(1, '\0')}}));
}

TEST_F(SqliteQueryTest, FailingQueryResultShape) {
  auto queryId = start("SELECT * FROM nope", session_);
  auto msg = result(queryId);
  EXPECT_EQ(msg["success"], false);
  // The error text appears both at the top level and inside data, and the test checks both copies.
  EXPECT_EQ(msg["errorMessage"], "no such table: nope");
  EXPECT_EQ(msg["sessionId"], json::value(session_));
  auto& data = msg["data"].as_object();
  EXPECT_EQ(data["success"], false);
  EXPECT_EQ(data["queryId"], json::value(queryId));
  EXPECT_EQ(data["sessionId"], json::value(session_));
  EXPECT_EQ(data["errorMessage"], "no such table: nope");
  EXPECT_EQ(data["errorPosition"], 0);
  EXPECT_TRUE(data["resultSet"].is_null());
}

TEST_F(SqliteQueryTest, CancelledLongQueryReturnsAndCancelTwiceSucceeds) {
  auto queryId = start(kEndlessQuery, session_);
  // The pause lets the endless query get under way before the cancel arrives.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(cancel(session_, queryId)["success"], true);
  auto msg = result(queryId);
  EXPECT_EQ(msg["success"], false);
  EXPECT_EQ(msg["errorMessage"], "interrupted");
  EXPECT_TRUE(msg["data"].at("resultSet").is_null());
  // Cancelling the finished query again is harmless and succeeds.
  EXPECT_EQ(cancel(session_, queryId)["success"], true);
  // The session goes on serving queries.
  auto next = run("SELECT 42");
  EXPECT_EQ(rowsOf(next, 0), (json::array{json::array{"42"}}));
}

TEST_F(SqliteQueryTest, CancelWithAnotherSessionsIdFails) {
  std::string other = openSession();
  ASSERT_NE(other, session_);
  auto queryId = start(kEndlessQuery, session_);
  auto reply = cancel(other, queryId);
  EXPECT_EQ(reply["success"], false);
  // Query ids are looked up only within the given session, so another session's id reports the
  // query as not found.
  EXPECT_EQ(reply["errorMessage"], json::value("query not found: " + queryId));
  // The query is still running, so it is cancelled with the right session and its result is
  // awaited, leaving nothing in flight when the test ends.
  EXPECT_EQ(cancel(session_, queryId)["success"], true);
  EXPECT_EQ(result(queryId)["errorMessage"], "interrupted");
}

}  // namespace
}  // namespace talu::e2e
