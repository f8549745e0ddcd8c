// The end of the server on standard input while queries still run: closing the input cancels
// the running queries, waits for them and destroys the back end in order, and the process ends
// with status 0 (no crash, no hang, no use of freed objects by the request threads).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "tests/e2e/harness.h"

namespace talu::e2e {
namespace {

namespace json = boost::json;

struct Case {
  const char* name;
  // The saved connection, or nothing when its server is not available.
  std::function<std::optional<json::object>(const Talu&)> connection;
  const char* endlessQuery;
};

std::optional<std::string> Env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

const Case kCases[] = {
    {"sqlite",
     [](const Talu& t) -> std::optional<json::object> {
       return json::object{{"id", ""},
                           {"database_type", "sqlite"},
                           {"name", "e2e"},
                           {"initial_database", (t.DataDir() / "e2e.sqlite").string()}};
     },
     "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c"},
    {"postgres",
     [](const Talu&) -> std::optional<json::object> {
       auto host = Env("TALU_TEST_PG_HOST"), port = Env("TALU_TEST_PG_PORT"),
            user = Env("TALU_TEST_PG_USER"), password = Env("TALU_TEST_PG_PASSWORD"),
            db = Env("TALU_TEST_PG_DB");
       if (!host || !port || !user || !password || !db) return std::nullopt;
       return json::object{{"id", ""},
                           {"database_type", "postgres"},
                           {"name", "e2e"},
                           {"hostname", *host},
                           {"port", *port},
                           {"username", *user},
                           {"password", *password},
                           {"initial_database", *db},
                           {"ssl_mode", "disable"}};
     },
     "SELECT pg_sleep(600)"},
};

class ShutdownTest : public ::testing::TestWithParam<Case> {};

TEST_P(ShutdownTest, ClosingTheInputWithQueriesRunningEndsCleanly) {
  Talu t;
  auto connection = GetParam().connection(t);
  if (!connection) {
    if (Env("TALU_REQUIRE_SERVERS") == "1") FAIL() << "TALU_REQUIRE_SERVERS=1 but no server";
    GTEST_SKIP() << "no server for " << GetParam().name;
  }
  auto saved = t.ExpectReply(
      t.Send("CSSaveConnectionMsg", {{"connection", *connection}, {"connectAfterSave", false}}));
  ASSERT_EQ(saved["success"], true);
  auto opened =
      t.ExpectReply(t.Send("CSOpenConnectionMsg", {{"connectionId", saved["connectionId"]}}), 30s);
  ASSERT_EQ(opened["success"], true) << json::serialize(opened);
  for (int i = 0; i < 3; ++i) {
    auto ack = t.ExpectReply(t.Send(
        "CSRunQueryMsg", {{"sessionId", opened["sessionId"]}, {"query", GetParam().endlessQuery}}));
    ASSERT_EQ(ack["success"], true);
    ASSERT_NE(ack["queryId"], "");
  }
  t.CloseInput();
  EXPECT_EQ(t.Wait(30s), 0) << t.Stderr();
  // Each query was cancelled and answered while the transport was still there.
  for (int i = 0; i < 3; ++i) {
    auto result = t.ExpectPush("SCQueryResult", 1s);
    EXPECT_EQ(result["success"], false) << json::serialize(result);
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, ShutdownTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talu::e2e
