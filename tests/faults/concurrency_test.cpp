// Many queries at once on a few sessions, with cancels and session closes among them, round
// after round, on SQLite and PostgreSQL: nothing hangs, every query of a session that stays
// open gets exactly its own result, and no PostgreSQL backend outlives its session.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <set>

#include "tests/faults/support.h"

namespace talu::faults {
namespace {

namespace json = boost::json;
using e2e::Json;
using e2e::Talu;

constexpr int kRounds = 200;
constexpr int kQueriesPerRound = 20;
constexpr int kSessions = 4;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// TALU_FAULT_ROUNDS asks for another number of rounds: the sanitizer run, whose executable is
// several times slower, takes fewer (every tenth round closes a session).
int Rounds() {
  const std::string asked = Env("TALU_FAULT_ROUNDS");
  if (asked.empty()) return kRounds;
  int rounds = std::atoi(asked.c_str());
  return rounds > 0 ? rounds : kRounds;
}

struct Kind {
  std::string name;
  // The connection record; empty when the server is not there.
  std::function<std::optional<json::object>(const Talu&, const std::string& db)> connection;
  std::string endless;  // a statement that runs until cancelled
};

std::optional<json::object> PgConnection(const std::string& db) {
  if (Env("TALU_TEST_PG_HOST").empty()) return std::nullopt;
  return json::object{{"id", ""},
                      {"database_type", "postgres"},
                      {"name", "faults"},
                      {"hostname", Env("TALU_TEST_PG_HOST")},
                      {"port", Env("TALU_TEST_PG_PORT")},
                      {"username", Env("TALU_TEST_PG_USER")},
                      {"password", Env("TALU_TEST_PG_PASSWORD")},
                      {"initial_database", db.empty() ? Env("TALU_TEST_PG_DB") : db},
                      {"ssl_mode", "disable"}};
}

const Kind kKinds[] = {
    {"sqlite",
     [](const Talu& t, const std::string&) -> std::optional<json::object> {
       return json::object{{"id", ""},
                           {"database_type", "sqlite"},
                           {"name", "faults"},
                           {"initial_database", (t.DataDir() / "c.sqlite").string()}};
     },
     "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c"},
    {"postgres", [](const Talu&, const std::string& db) { return PgConnection(db); },
     "SELECT pg_sleep(600)"},
};

class ConcurrencyTest : public ::testing::TestWithParam<Kind> {
 protected:
  std::string save(const json::object& connection) {
    auto reply = t_.ExpectReply(t_.Send("CSSaveConnectionMsg", {{"connection", connection}}));
    EXPECT_EQ(reply["success"], true) << json::serialize(reply);
    return json::value_to<std::string>(reply["connectionId"]);
  }
  std::string open(const std::string& connectionId) {
    auto reply =
        t_.ExpectReply(t_.Send("CSOpenConnectionMsg", {{"connectionId", connectionId}}), 60s);
    EXPECT_EQ(reply["success"], true) << json::serialize(reply);
    return json::value_to<std::string>(reply["sessionId"]);
  }
  // Runs `sql` alone and returns its result.
  Json execute(const std::string& session, const std::string& sql) {
    auto ack = t_.ExpectReply(t_.Send("CSRunQueryMsg", {{"sessionId", session}, {"query", sql}}));
    for (;;) {
      auto result = t_.ExpectPush("SCQueryResult", 60s);
      if (result.empty()) return result;
      if (result["queryId"] != ack["queryId"]) continue;  // a late result of a closed session
      EXPECT_EQ(result["success"], true) << json::serialize(result);
      return result;
    }
  }
  // Runs `sql` alone and returns the first cell of its first row.
  std::string scalar(const std::string& session, const std::string& sql) {
    auto result = execute(session, sql);
    try {
      return json::value_to<std::string>(result["data"]
                                             .as_object()
                                             .at("resultSet")
                                             .as_array()
                                             .at(0)
                                             .as_object()
                                             .at("data")
                                             .as_array()
                                             .at(0)
                                             .as_object()
                                             .at("row")
                                             .as_array()
                                             .at(0));
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what() << ": " << json::serialize(result);
      return "";
    }
  }

  Talu t_;
};

TEST_P(ConcurrencyTest, QueriesCancelsAndClosesOverManyRounds) {
  const Kind& kind = GetParam();
  auto first = kind.connection(t_, "");
  if (!first) {
    if (Env("TALU_REQUIRE_SERVERS") == "1") FAIL() << "no " << kind.name << " test server";
    GTEST_SKIP() << "no " << kind.name << " test server";
  }
  // PostgreSQL: a database of this test's own, so that its backends can be counted while other
  // tests use the same server.
  std::string admin, db;
  if (kind.name == "postgres") {
    admin = open(save(*first));
    db = "talu_faults_" + std::to_string(::getpid());
    execute(admin, "DROP DATABASE IF EXISTS " + db);
    execute(admin, "CREATE DATABASE " + db);
  }
  const std::string connectionId = save(*kind.connection(t_, db));
  std::vector<std::string> sessions;
  for (int i = 0; i < kSessions; ++i) sessions.push_back(open(connectionId));

  std::mt19937 rng(7);
  int results = 0, cancels = 0, closes = 0;
  // Queries of sessions closed in an earlier round may still answer late, once each.
  std::set<std::string> lateAllowed;
  const int rounds = Rounds();
  for (int round = 0; round < rounds; ++round) {
    // queryId -> (session, expected cell; empty for a cancelled statement)
    std::map<std::string, std::pair<std::string, std::string>> expected;
    std::vector<std::pair<std::string, std::string>> toCancel;  // session, query
    for (int q = 0; q < kQueriesPerRound; ++q) {
      const std::string& session = sessions[rng() % sessions.size()];
      const bool endless = q % 5 == 4;
      std::string value = std::to_string(round * 1000 + q);
      std::string sql = endless ? kind.endless : "SELECT '" + value + "'";
      auto ack = t_.ExpectReply(t_.Send("CSRunQueryMsg", {{"sessionId", session}, {"query", sql}}));
      ASSERT_EQ(ack["success"], true) << json::serialize(ack);
      auto id = json::value_to<std::string>(ack["queryId"]);
      expected[id] = {session, endless ? "" : value};
      if (endless) toCancel.emplace_back(session, id);
    }
    // Every tenth round one session with a running statement is closed instead of cancelled.
    std::set<std::string> closed;
    if (round % 10 == 9) {
      closed.insert(toCancel.back().first);
      auto reply =
          t_.ExpectReply(t_.Send("CSCloseSessionMsg", {{"sessionId", toCancel.back().first}}));
      EXPECT_EQ(reply["success"], true) << json::serialize(reply);
      ++closes;
    }
    for (const auto& [session, id] : toCancel) {
      if (closed.contains(session)) continue;
      auto reply =
          t_.ExpectReply(t_.Send("CSCancelQueryMsg", {{"sessionId", session}, {"queryId", id}}));
      EXPECT_EQ(reply["success"], true) << json::serialize(reply);
      ++cancels;
    }
    // Every query of a session still open answers once, with its own value.
    size_t waiting = 0;
    for (const auto& [id, what] : expected)
      if (!closed.contains(what.first)) ++waiting;
    while (waiting > 0) {
      auto result = t_.ExpectPush("SCQueryResult", 60s);
      if (result.empty()) FAIL() << "round " << round << ": " << waiting << " results missing";
      auto id = json::value_to<std::string>(result["queryId"]);
      if (lateAllowed.erase(id) == 1) continue;
      auto it = expected.find(id);
      ASSERT_NE(it, expected.end()) << "a result of no query of this round: " << id;
      const auto& [session, value] = it->second;
      EXPECT_EQ(result["sessionId"], session.c_str());
      if (closed.contains(session)) {  // a result of a closed session is harmless, once
        expected.erase(it);
        continue;
      }
      if (value.empty()) {
        EXPECT_EQ(result["success"], false) << "a cancelled statement ended normally";
      } else {
        EXPECT_EQ(result["success"], true) << json::serialize(result);
        EXPECT_NE(json::serialize(result["data"]).find("\"" + value + "\""), std::string::npos)
            << "misrouted: " << json::serialize(result["data"]);
      }
      expected.erase(it);
      --waiting;
      ++results;
    }
    for (const auto& [id, what] : expected)
      if (closed.contains(what.first)) lateAllowed.insert(id);
    for (const auto& session : closed) {
      std::erase(sessions, session);
      sessions.push_back(open(connectionId));
    }
    if (HasFatalFailure()) return;
  }
  std::printf("%s: %d rounds, %d results, %d cancels, %d session closes\n", kind.name.c_str(),
              rounds, results, cancels, closes);

  if (kind.name == "postgres") {
    for (const auto& session : sessions)
      t_.ExpectReply(t_.Send("CSCloseSessionMsg", {{"sessionId", session}}));
    // Backends end shortly after their connection closes.
    std::string left;
    for (int i = 0; i < 100; ++i) {
      left =
          scalar(admin, "SELECT count(*)::text FROM pg_stat_activity WHERE datname = '" + db + "'");
      if (left == "0") break;
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(left, "0") << "backends left on " << db;
    execute(admin, "DROP DATABASE IF EXISTS " + db);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ConcurrencyTest, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace talu::faults
