// Saved connections, sessions and the query history at the protocol level, through the real
// executable: listing, testing, opening and closing sessions, server information, history
// stars, resource groups and deletion; closing a PostgreSQL session that runs a query; and
// saves on a full disk.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

#include "tests/e2e/harness.h"

namespace talu::e2e {
namespace {

namespace json = boost::json;
namespace fs = std::filesystem;

// Drives the executable through saved connections, sessions and history with a table of steps.
// Each Step names a request, builds its fields from the shared State, and says which reply type
// and success it expects, or that no reply comes. Its check may read the reply, send more
// requests, or store ids into State. The steps must run in order, since later ones use ids that
// earlier ones saved. Text gives an empty string for non-string values, so a missing id fails as
// an empty-string comparison, not an exception. PgConnection and a tmpfs mount serve the
// cancellation and full-disk tests.
std::string Text(const json::value& v) {
  return v.is_string() ? std::string(v.as_string()) : std::string();
}

// The type is replaceable so that the same file can be offered under an unsupported database type.
json::object SqliteConnection(const fs::path& file, const std::string& type = "sqlite") {
  return json::object{
      {"id", ""}, {"database_type", type}, {"name", "e2e"}, {"initial_database", file.string()}};
}

// One request and what its answer must be. Steps run in order and share `State`.
struct State {
  // Filled by checks: connectionId by the save, first and second by the two opens, historyItemId
  // by the history listing; later field builders read them.
  std::string connectionId, first, second, historyItemId;
};
struct Step {
  const char* name;
  const char* type;
  // Called when the step runs, not when the table is built, so it sees the ids that earlier steps
  // stored.
  std::function<Json(State&)> fields;
  const char* replyType;  // nullptr: no answer at all
  bool success;
  // Runs after the reply checks; for steps without a reply it gets an empty object.
  std::function<void(Talu&, State&, Json&)> check;
};

TEST(SessionsTest, SessionAndHistoryMessages) {
  Talu t;
  const fs::path db = t.DataDir() / "e2e.sqlite";
  auto none = [](State&) { return Json{}; };
  auto noCheck = [](Talu&, State&, Json&) {};
  const Step steps[] = {
      {"no sessions yet", "CSGetSessionsMsg", none, "SCSessionListMsg", true,
       [](Talu&, State&, Json& r) {
         // Either a null or an empty list counts as no sessions.
         EXPECT_TRUE(r["sessionInfo"].is_null() || r["sessionInfo"].as_array().empty())
             << json::serialize(r);
       }},
      {"save", "CSSaveConnectionMsg",
       [&](State&) {
         return Json{{"connection", SqliteConnection(db)}, {"connectAfterSave", false}};
       },
       "SCSaveConnectionResponse", true,
       [](Talu&, State& s, Json& r) {
         s.connectionId = Text(r["connectionId"]);
         EXPECT_FALSE(s.connectionId.empty());
       }},
      {"test a reachable database", "CSTestConnectionMsg",
       [&](State&) {
         return Json{{"connection", SqliteConnection(db)}};
       },
       "SCTestConnectionResult", true,
       [](Talu&, State&, Json& r) { EXPECT_EQ(r["errorMessage"], ""); }},
      {"test an unknown type", "CSTestConnectionMsg",
       [&](State&) {
         // A valid SQLite file under an unsupported type fails with a fixed message.
         return Json{{"connection", SqliteConnection(db, "mariadb")}};
       },
       "SCTestConnectionResult", false,
       [](Talu&, State&, Json& r) { EXPECT_EQ(r["errorMessage"], "unknown database type"); }},
      {"open", "CSOpenConnectionMsg",
       [](State& s) {
         return Json{{"connectionId", s.connectionId}};
       },
       "SCOpenConnectionResultMsg", true,
       [](Talu&, State& s, Json& r) { s.first = Text(r["sessionId"]); }},
      {"open again", "CSOpenConnectionMsg",
       [](State& s) {
         return Json{{"connectionId", s.connectionId}};
       },
       "SCOpenConnectionResultMsg", true,
       [](Talu&, State& s, Json& r) {
         s.second = Text(r["sessionId"]);
         // Opening the same connection twice yields two distinct sessions.
         EXPECT_NE(s.first, s.second);
       }},
      {"two sessions, then their server information", "CSGetSessionsMsg", none, "SCSessionListMsg",
       true,
       [](Talu& t, State& s, Json& r) {
         auto& list = r["sessionInfo"].as_array();
         ASSERT_EQ(list.size(), 2u);
         EXPECT_EQ(list[0].at("sessionId"), json::value(s.first));  // in opening order
         EXPECT_EQ(list[1].at("sessionId"), json::value(s.second));
         EXPECT_EQ(list[0].at("connectionId"), json::value(s.connectionId));
         EXPECT_EQ(list[0].at("databaseType"), "sqlite");
         std::vector<std::string> informed;
         for (int i = 0; i < 2; ++i) {
           // The list reply is followed by one SCServerInfoMsg per session, each carrying the list
           // request's id as sourceMessageId; each ExpectReply claims the next one.
           auto info = t.ExpectReply(Text(r["sourceMessageId"]));
           EXPECT_EQ(info["messageType"], "SCServerInfoMsg");
           informed.push_back(Text(info["sessionId"]));
         }
         // Both lists are sorted because the two information messages may arrive in either order.
         std::sort(informed.begin(), informed.end());
         std::vector<std::string> want = {s.first, s.second};
         std::sort(want.begin(), want.end());
         EXPECT_EQ(informed, want);
       }},
      {"server information of an unknown session", "CSGetServerInfoMsg",
       [](State&) {
         // An unknown session gets no answer at all; the null reply type makes the loop check
         // NoReply.
         return Json{{"sessionId", "no-such-session"}};
       },
       nullptr, false, noCheck},
      {"a query, recorded in the history", "CSRunQueryMsg",
       [](State& s) {
         return Json{{"sessionId", s.first}, {"query", "select 42"}};
       },
       "SCRunQueryResponse", true,
       [](Talu& t, State&, Json&) {
         // The query result and the history update are pushes, not replies, so they are claimed by
         // type.
         EXPECT_EQ(t.ExpectPush("SCQueryResult", 60s)["success"], true);
         t.ExpectPush("SCSQLHistoryUpdatedMsg");
       }},
      {"history of the connection", "CSGetSQLHistoryOfConnectionMsg",
       [](State& s) {
         return Json{{"connectionId", s.connectionId}};
       },
       "SCGetSQLHistoryResult", true,
       [](Talu&, State& s, Json& r) {
         auto& items = r["history"].as_array();
         ASSERT_EQ(items.size(), 1u) << json::serialize(r);
         EXPECT_EQ(items[0].at("queryContents"), "select 42");
         // Saved for the star steps below.
         s.historyItemId = Text(items[0].at("id"));
       }},
      {"history of an unknown connection", "CSGetSQLHistoryOfConnectionMsg",
       [](State&) {
         return Json{{"connectionId", "nobody"}};
       },
       "SCGetSQLHistoryResult", true,
       [](Talu&, State&, Json& r) {
         // An unknown connection still succeeds, with a null or empty history.
         EXPECT_TRUE(r["history"].is_null() || r["history"].as_array().empty());
       }},
      {"star", "CSToggleHistoryItemStarMsg",
       [](State& s) {
         // The answer carries the sourceMessageId given as a field, not the generated id, so the
         // loop's NoReply passes and the check waits for star-1.
         return Json{{"connectionId", s.connectionId},
                     {"historyItemId", s.historyItemId},
                     {"sourceMessageId", "star-1"}};
       },
       nullptr, true,
       [](Talu& t, State&, Json&) {
         auto r = t.ExpectReply("star-1");
         EXPECT_EQ(r["messageType"], "SCGetHistoryItemStarStatusResult");
         EXPECT_EQ(r["success"], true);
         EXPECT_EQ(r["isStarred"], true);
       }},
      {"unstar", "CSToggleHistoryItemStarMsg",
       [](State& s) {
         return Json{{"connectionId", s.connectionId},
                     {"historyItemId", s.historyItemId},
                     {"sourceMessageId", "star-2"}};
       },
       nullptr, true,
       [](Talu& t, State&, Json&) {
         auto r = t.ExpectReply("star-2");
         EXPECT_EQ(r["success"], true);
         EXPECT_EQ(r["isStarred"], false);
       }},
      {"star an unknown item", "CSToggleHistoryItemStarMsg",
       [](State& s) {
         // The unknown item is answered with success false, although the step says true; that flag
         // is not checked when no reply type is given.
         return Json{{"connectionId", s.connectionId},
                     {"historyItemId", "no-such-item"},
                     {"sourceMessageId", "star-3"}};
       },
       nullptr, true,
       [](Talu& t, State&, Json&) {
         auto r = t.ExpectReply("star-3");
         EXPECT_EQ(r["success"], false);
         EXPECT_EQ(r["isStarred"], false);
       }},
      {"close an unknown session", "CSCloseSessionMsg",
       [](State&) {
         // Closing an unknown session is still answered, with success.
         return Json{{"sessionId", "no-such-session"}};
       },
       "BaseServerMessage", true, noCheck},
      {"close the first session", "CSCloseSessionMsg",
       [](State& s) {
         return Json{{"sessionId", s.first}};
       },
       "BaseServerMessage", true, noCheck},
      {"one session left", "CSGetSessionsMsg", none, "SCSessionListMsg", true,
       [](Talu& t, State& s, Json& r) {
         auto& list = r["sessionInfo"].as_array();
         ASSERT_EQ(list.size(), 1u);
         EXPECT_EQ(list[0].at("sessionId"), json::value(s.second));
         // The remaining session's server information follows the list, as above.
         EXPECT_EQ(t.ExpectReply(Text(r["sourceMessageId"]))["messageType"], "SCServerInfoMsg");
       }},
      {"resource groups", "CSSaveResourceGroupsMsg",
       [](State&) {
         // Saving groups gets no answer; the check reads them back through the connection list.
         return Json{{"resourceGroups", json::array{json::object{
                                            {"id", "g1"}, {"name", "Group"}, {"parentId", ""}}}}};
       },
       nullptr, true,
       [](Talu& t, State&, Json&) {
         auto r = t.ExpectReply(t.Send("CSGetConnectionsMsg"));
         auto& groups = r["resourceGroups"].as_array();
         ASSERT_EQ(groups.size(), 1u);
         EXPECT_EQ(groups[0].at("name"), "Group");
       }},
      {"delete the connection", "CSDeleteConnectionMsg",
       [](State& s) {
         return Json{{"connectionId", s.connectionId}};
       },
       nullptr, true,
       [](Talu& t, State& s, Json&) {
         // After deletion the list is empty or null, yet the session opened from that connection
         // still runs queries.
         auto r = t.ExpectReply(t.Send("CSGetConnectionsMsg"));
         EXPECT_TRUE(r["connections"].is_null() || r["connections"].as_array().empty());
         // Its open session stays usable.
         auto ack = t.ExpectReply(
             t.Send("CSRunQueryMsg", {{"sessionId", s.second}, {"query", "select 1"}}));
         EXPECT_EQ(ack["success"], true);
         EXPECT_EQ(t.ExpectPush("SCQueryResult", 60s)["success"], true);
       }},
  };
  State state;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    // fields runs here, so it reads State as the earlier steps left it.
    std::string id = t.Send(step.type, step.fields(state));
    Json reply;
    if (step.replyType) {
      reply = t.ExpectReply(id);
      EXPECT_EQ(reply["messageType"], step.replyType);
      EXPECT_EQ(reply["success"], step.success) << json::serialize(reply);
    } else {
      // 300 ms instead of the default 500 ms keeps the steps without replies short.
      EXPECT_TRUE(t.NoReply(id, 300ms));
    }
    step.check(t, state, reply);
    // Stops at the first fatal failure, such as a failed ASSERT in a check, because later steps
    // depend on ids that step should have stored.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// The PostgreSQL test server, when the test command started one.
std::optional<json::object> PgConnection() {
  auto env = [](const char* name) -> std::string {
    const char* v = std::getenv(name);
    return v ? v : "";
  };
  // The host alone decides whether a server is configured; the other fields may be empty.
  if (env("TALU_TEST_PG_HOST").empty()) return std::nullopt;
  return json::object{{"id", ""},
                      {"database_type", "postgres"},
                      {"name", "pg"},
                      {"hostname", env("TALU_TEST_PG_HOST")},
                      {"port", env("TALU_TEST_PG_PORT")},
                      {"username", env("TALU_TEST_PG_USER")},
                      {"password", env("TALU_TEST_PG_PASSWORD")},
                      {"initial_database", env("TALU_TEST_PG_DB")}};
}

// Closing a session cancels its running statement on the server and answers at once, instead
// of waiting for a statement that may never end.
TEST(SessionsTest, ClosingAPostgresSessionCancelsItsRunningQuery) {
  auto connection = PgConnection();
  if (!connection) {
    // With TALU_REQUIRE_SERVERS set to 1, a missing server fails the test instead of skipping it.
    if (std::getenv("TALU_REQUIRE_SERVERS") &&
        std::string(std::getenv("TALU_REQUIRE_SERVERS")) == "1")
      FAIL() << "no PostgreSQL test server";
    GTEST_SKIP() << "no PostgreSQL test server";
  }
  Talu t;
  auto saved = t.ExpectReply(
      t.Send("CSSaveConnectionMsg", {{"connection", *connection}, {"connectAfterSave", false}}));
  ASSERT_EQ(saved["success"], true);
  auto connectionId = Text(saved["connectionId"]);
  auto open = [&] {
    auto r = t.ExpectReply(t.Send("CSOpenConnectionMsg", {{"connectionId", connectionId}}));
    EXPECT_EQ(r["success"], true) << json::serialize(r);
    return Text(r["sessionId"]);
  };
  // Two sessions on one connection: the watcher queries pg_stat_activity while the other is busy
  // with the sleep.
  std::string session = open(), watcher = open();
  // The marker comment makes the statement text unique, so only this test's statement is counted.
  const std::string marker = "select pg_sleep(600) /* close-me */";
  auto ack = t.ExpectReply(t.Send("CSRunQueryMsg", {{"sessionId", session}, {"query", marker}}));
  ASSERT_EQ(ack["success"], true);
  const std::string active =
      "select count(*) from pg_stat_activity where query = '" + marker + "' and state = 'active'";
  auto activeCount = [&] {
    auto id = t.Send("CSRunQueryMsg", {{"sessionId", watcher}, {"query", active}});
    t.ExpectReply(id);
    for (;;) {
      // Results of both sessions arrive as pushes; those of the other session are claimed and
      // skipped.
      auto r = t.ExpectPush("SCQueryResult", 60s);
      if (Text(r["sessionId"]) != watcher) continue;
      return Text(r["data"].at("resultSet").at(0).at("data").at(0).at("row").at(0));
    }
  };
  // Hang guards only: these loops wait for the statement to be seen running and then gone.
  for (int i = 0; i < 300 && activeCount() != "1"; ++i) std::this_thread::sleep_for(50ms);
  ASSERT_EQ(activeCount(), "1");

  // Were the close to wait for the statement, no answer would come for ten minutes.
  auto closed = t.ExpectReply(t.Send("CSCloseSessionMsg", {{"sessionId", session}}), 30s);
  EXPECT_EQ(closed["success"], true);
  std::string count;
  // The statement may end on the server after the reply, so the count is polled again until it
  // reaches zero.
  for (int i = 0; i < 300 && (count = activeCount()) != "0"; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(count, "0");
}

// On a full disk, saving a connection or the favourite folders answers the write error, and
// what the client is shown afterwards is what is on disk.
TEST(SessionsTest, SavesOnAFullDiskAnswerTheErrorAndChangeNothing) {
  std::string dir = (fs::temp_directory_path() / "talu-e2e-full-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, hence the writable data() buffer.
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  // When the mount fails, the test removes the empty directory and skips.
  if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=2m,mode=0755") != 0) {
    fs::remove(dir);
    GTEST_SKIP() << "a small file system cannot be mounted here; the workspace tests cover this "
                    "with a file-size limit";
  }
  {
    Options options;
    options.dataDir = dir;
    // HOME points into the small file system too, so paths derived from it share the full disk.
    options.env = {{"HOME", dir}};
    Talu t(options);
    // The handshake completes while space is still free.
    t.ExpectReply(t.Send("CSHandShakeMsg"));
    // Fill what is left.
    {
      FILE* f = std::fopen((fs::path(dir) / ".filler").c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::string block(4096, '\0');
      // Writes 4 KB blocks until one comes up short, then single bytes flushed one at a time, so
      // even the last partial block is used.
      while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
      }
      std::fclose(f);
      f = std::fopen((fs::path(dir) / ".filler").c_str(), "ab");
      while (f && std::fwrite("x", 1, 1, f) == 1 && std::fflush(f) == 0) {
      }
      if (f) std::fclose(f);
    }
    json::object big = SqliteConnection(fs::path(dir) / "x.sqlite");
    // A 20,000-byte name makes the saved file too large for any space left.
    big["name"] = std::string(20000, 'n');
    auto saved = t.ExpectReply(
        t.Send("CSSaveConnectionMsg", {{"connection", big}, {"connectAfterSave", false}}));
    EXPECT_EQ(saved["messageType"], "SCSaveConnectionResponse");
    EXPECT_EQ(saved["success"], false);
    EXPECT_NE(Text(saved["errorMessage"]).find("no space left on device"), std::string::npos)
        << json::serialize(saved);
    auto list = t.ExpectReply(t.Send("CSGetConnectionsMsg"));
    // The failed save leaves the connection list empty or null.
    EXPECT_TRUE(list["connections"].is_null() || list["connections"].as_array().empty());

    json::array folders;
    // 500 names of 40 bytes, 20,000 bytes in all, too large to fit.
    for (int i = 0; i < 500; ++i) folders.push_back(json::value(std::string(40, 'f')));
    auto modified =
        t.ExpectReply(t.Send("CSModifyWorkspaceConfigMsg", {{"favoriteFolders", folders}}));
    EXPECT_EQ(modified["success"], false);
    EXPECT_NE(Text(modified["errorMessage"]).find("no space left on device"), std::string::npos);
    auto hand = t.ExpectReply(t.Send("CSHandShakeMsg"));
    // The handshake shows the folders as they are on disk, still empty.
    EXPECT_EQ(hand["workspaceInfo"].at("favoriteFolders"), json::array());

    auto sample = t.ExpectReply(t.Send("CSSetupSampleDatabase"));
    EXPECT_EQ(sample["success"], false);
    // Closing the input and waiting ends the child before the mount is detached.
    t.CloseInput();
    t.Wait();
  }
  ::umount2(dir.c_str(), MNT_DETACH);
  fs::remove(dir);
}

}  // namespace
}  // namespace talu::e2e
