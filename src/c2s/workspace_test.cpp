// The workspace with real stores and a real SQLite database: sessions, concurrent queries,
// cancels and closes. Also run under ThreadSanitizer by the test command.
#include "c2s/workspace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/json.hpp>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

#include "c2s/message_broker.h"

namespace talu::c2s {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class WorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("talu-ws-" + std::to_string(rd()));
    fs::create_directories(dir_);
    auto config = std::make_shared<ConfigManager>(std::make_shared<ConfigRepository>(dir_));
    auto repo = NewConnectionRepo(dir_.string());
    ASSERT_TRUE(repo);
    // NewRunner is virtual, and SetUp runs after construction, so InlineWorkspaceTest's override
    // is the one called here and every later task goes to that runner.
    runner_ = NewRunner();
    broker_ = std::make_unique<MessageBroker>(runner_);
    // The workspace keeps a reference to *broker_, so TearDown must reset the workspace before the
    // broker.
    workspace_ = std::make_unique<Workspace>(*repo, NewHistoryRepo(dir_, 10000, 1000000, 512, 0),
                                             config, dir_.string(), runner_, *broker_);
    broker_->SetWorkspace(workspace_.get());
    // The sink is captured by shared_ptr copy, so a task that broadcasts after the test ends still
    // writes into a live Sink.
    broker_->SetBroadcastCallback([sink = sink_](const std::string& text) {
      auto v = boost::json::parse(text).as_object();
      std::lock_guard lk(sink->mu);
      sink->messages.push_back(std::move(v));
      // notify_all wakes every WaitFor caller, and each one counts again under the same mutex.
      sink->cv.notify_all();
    });
  }
  // Shutdown comes first so that no task still touches the workspace or broker once they are
  // destroyed.
  void TearDown() override {
    // Like the end of a run mode: the runner stops and waits for what still runs (a history
    // update after the last result), then the workspace and broker go.
    EXPECT_TRUE(runner_->Shutdown(60s));
    workspace_.reset();
    broker_.reset();
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing during teardown.
    fs::remove_all(dir_, ec);
  }

  // The type parameter lets a test save a connection whose type no adapter supports, such as
  // "mariadb"; the database file sits in the test's own directory.
  std::string SaveSqlite(const std::string& type = "sqlite") {
    Connection c;
    c.Name = "local";
    c.DatabaseType = type;
    c.InitialDatabase = (dir_ / "db.sqlite").string();
    return workspace_->SaveConnection(c).value();
  }

  // Waits until `n` messages of `type` arrived.
  size_t WaitFor(const std::string& type, size_t n, std::chrono::seconds limit = 60s) {
    std::unique_lock lk(sink_->mu);
    auto count = [&] {
      return static_cast<size_t>(
          std::count_if(sink_->messages.begin(), sink_->messages.end(),
                        [&](auto& m) { return m["messageType"] == type.c_str(); }));
    };
    // On timeout the predicate is still false and the count below n is returned, so callers
    // compare the result with n instead of trusting the wait.
    sink_->cv.wait_for(lk, limit, [&] { return count() >= n; });
    return count();
  }

  // Messages broadcast by the broker, shared with the tasks that may outlive a test.
  struct Sink {
    std::mutex mu;  // guards messages
    std::condition_variable cv;
    std::vector<boost::json::object> messages;
  };

  virtual std::shared_ptr<TaskRunner> NewRunner() { return NewThreadTaskRunner(); }

  fs::path dir_;
  std::shared_ptr<TaskRunner> runner_;
  std::unique_ptr<Workspace> workspace_;
  std::unique_ptr<MessageBroker> broker_;
  // Made in the member initializer, before SetUp, so the broadcast callback can capture it.
  std::shared_ptr<Sink> sink_ = std::make_shared<Sink>();
};

// Two sessions on one connection get distinct ids, and GetSessionIds lists them in creation order.
TEST_F(WorkspaceTest, SessionsAndLookups) {
  std::string id = SaveSqlite();
  auto a = workspace_->CreateSession(id);
  auto b = workspace_->CreateSession(id);
  ASSERT_TRUE(a && b) << (a ? b.error().Message() : a.error().Message());
  EXPECT_NE(*a, *b);
  auto list = workspace_->GetSessionIds();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].SessionId, *a);
  EXPECT_EQ(list[1].SessionName, "local");

  // The doubled text shows the outer "connection not found: " prefix wrapped around the lookup's
  // own error.
  EXPECT_EQ(workspace_->CreateSession("nope").error().Message(),
            "connection not found: connection not found");
  auto maria = workspace_->CreateSession(SaveSqlite("mariadb"));
  EXPECT_EQ(maria.error().Message(), "unknown database type");
  // Closing an unknown session is not an error.
  EXPECT_TRUE(workspace_->CloseSessionById("unknown"));
  EXPECT_EQ(workspace_->RunQuery("unknown", "select 1").error().Message(),
            "session not found: session not found: unknown");
  EXPECT_EQ(workspace_->CancelQuery(*a, "q").error().Message(), "query not found: q");

  // Deleting the saved connection leaves its sessions usable.
  workspace_->DeleteConnection(id);
  EXPECT_TRUE(workspace_->RunQuery(*a, "select 1"));
  EXPECT_EQ(WaitFor("SCQueryResult", 1), 1u);
  EXPECT_TRUE(workspace_->CloseSessionById(*a));
  EXPECT_EQ(workspace_->GetSessionIds().size(), 1u);
}

// Fifty queries finish; waiting for the history updates as well ensures no task still holds a
// query when activeQueries is checked.
TEST_F(WorkspaceTest, FinishedQueriesAreForgottenButCancelStaysHarmless) {
  auto s = workspace_->CreateSession(SaveSqlite());
  ASSERT_TRUE(s);
  std::vector<std::string> ids;
  for (int i = 0; i < 50; ++i) ids.push_back(*workspace_->RunQuery(*s, "select 1"));
  ASSERT_EQ(WaitFor("SCQueryResult", 50), 50u);
  ASSERT_EQ(WaitFor("SCSQLHistoryUpdatedMsg", 50), 50u);
  auto session = *workspace_->findSessionById(*s);
  {
    // Nothing runs any more, so nothing is kept as active.
    EXPECT_TRUE(session->activeQueries.empty());
  }
  for (const auto& id : ids) {
    // Cancelling a finished or already cancelled query succeeds, so a late client cancel is
    // harmless.
    EXPECT_TRUE(workspace_->CancelQuery(*s, id));
    EXPECT_TRUE(workspace_->CancelQuery(*s, id));  // twice
  }
  // Another session's id does not find the query.
  auto other = workspace_->CreateSession(SaveSqlite());
  EXPECT_EQ(workspace_->CancelQuery(*other, ids[0]).error().Message(),
            "query not found: " + ids[0]);
}

TEST_F(WorkspaceTest, ConcurrentRunsCancelsAndClose) {
  auto s = workspace_->CreateSession(SaveSqlite());
  ASSERT_TRUE(s);
  const char* slow =
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x < 200000) "
      "SELECT count(*) FROM c";
  std::atomic<int> started{0};
  std::vector<std::thread> threads;
  // Six threads each start ten runs; (i + t) % 3 == 0 picks the slow query, for example t=0, i=0
  // or t=1, i=2, and odd i cancels at once.
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        auto id = workspace_->RunQuery(*s, (i + t) % 3 ? "select 1; select 2" : slow);
        if (!id) continue;
        // Only runs that started are counted, because each of them, cancelled or made of two
        // statements, yields exactly one SCQueryResult.
        ++started;
        if (i % 2) (void)workspace_->CancelQuery(*s, *id);
      }
    });
  }
  // Reads the session list while runs and cancels are in flight.
  threads.emplace_back([&] {
    std::this_thread::sleep_for(20ms);
    (void)workspace_->GetSessionIds();
  });
  for (auto& th : threads) th.join();
  // The generous limit covers the slow queries under ThreadSanitizer.
  EXPECT_EQ(WaitFor("SCQueryResult", static_cast<size_t>(started.load()), 240s),
            static_cast<size_t>(started.load()));
  EXPECT_TRUE(workspace_->CloseSessionById(*s));
  // Runs after the close find no session.
  EXPECT_FALSE(workspace_->RunQuery(*s, "select 1"));
}

TEST_F(WorkspaceTest, CloseCancelsRunningQueries) {
  auto s = workspace_->CreateSession(SaveSqlite());
  ASSERT_TRUE(s);
  // The recursive query has no bound, so only the close can end it.
  auto id = workspace_->RunQuery(
      *s, "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT count(*) FROM c");
  ASSERT_TRUE(id);
  // The pause lets the query start before the session closes.
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(workspace_->CloseSessionById(*s));
  ASSERT_EQ(WaitFor("SCQueryResult", 1), 1u);  // the endless query ended with the session
  std::lock_guard lk(sink_->mu);
  for (auto& m : sink_->messages) {
    if (m["messageType"] == "SCQueryResult") {
      EXPECT_EQ(m["success"], false);
    }
  }
}

// Three endless queries and one table page are running when the runner shuts down.
TEST_F(WorkspaceTest, ShutdownCancelsRunningRequestsAndWaitsForThem) {
  auto s = workspace_->CreateSession(SaveSqlite());
  ASSERT_TRUE(s);
  const char* endless =
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT count(*) FROM c";
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(workspace_->RunQuery(*s, endless));
  ASSERT_TRUE(workspace_->GetTableData(*s, "sqlite_master", {}, 0, 10));
  EXPECT_TRUE(runner_->Shutdown(60s));
  EXPECT_EQ(runner_->Running(), 0u);
  // Every request answered before the runner said it was idle; the queries as cancelled.
  std::lock_guard lk(sink_->mu);
  int failed = 0;
  // Only query results are counted; the table page answers with another message type, so exactly
  // the three endless queries fail.
  for (auto& m : sink_->messages)
    if (m["messageType"] == "SCQueryResult" && m["success"] == false) ++failed;
  EXPECT_EQ(failed, 3);
  // Nothing starts any more.
  EXPECT_EQ(workspace_->RunQuery(*s, "select 1").error().Message(),
            "the back end is shutting down");
  // The session outlives the shutdown, but its queries are no longer kept as active.
  EXPECT_TRUE(workspace_->findSessionById(*s).value()->activeQueries.empty());
}

// The same workspace on a runner that runs each request at once: results are there when the
// request returns, without waiting.
class InlineWorkspaceTest : public WorkspaceTest {
 protected:
  std::shared_ptr<TaskRunner> NewRunner() override { return NewInlineTaskRunner(); }
  // No waiting is needed here, because an inline runner has sent every broadcast before the
  // request returns.
  size_t Count(const std::string& type) {
    std::lock_guard lk(sink_->mu);
    return std::count_if(sink_->messages.begin(), sink_->messages.end(),
                         [&](auto& m) { return m["messageType"] == type.c_str(); });
  }
};

TEST_F(InlineWorkspaceTest, RequestsAnswerBeforeTheyReturn) {
  auto s = workspace_->CreateSession(SaveSqlite());
  ASSERT_TRUE(s);
  ASSERT_TRUE(workspace_->RunQuery(*s, "select 1"));
  EXPECT_EQ(Count("SCQueryResult"), 1u);
  EXPECT_EQ(Count("SCSQLHistoryUpdatedMsg"), 1u);
  ASSERT_TRUE(workspace_->GetTableSchema(*s, "sqlite_master"));
  EXPECT_EQ(Count("SCTableSchemaMsg"), 1u);
  // One sessions request produces two messages, the session list and the server info.
  broker_->DispatchMsg(R"({"type":"CSGetSessionsMsg","messageId":"m1"})");
  EXPECT_EQ(Count("SCSessionListMsg"), 1u);
  EXPECT_EQ(Count("SCServerInfoMsg"), 1u);
  EXPECT_TRUE(workspace_->findSessionById(*s).value()->activeQueries.empty());
}

}  // namespace
}  // namespace talu::c2s
