// PostgreSQL stopped with "-m immediate" while a query and while a table page are running, on
// a cluster of this test's own: the request ends with an error, the session works again once
// the server is back, and no backend is left behind.
#include <gtest/gtest.h>
#include <pwd.h>

#include <cstdio>
#include <cstdlib>

#include "tests/faults/support.h"

namespace talu::faults {
namespace {

namespace json = boost::json;
using e2e::Json;
using e2e::Talu;

// Returns the bin directory of the install under /usr/lib/postgresql that has bin/initdb and whose
// path compares greatest as a string; it returns an empty string when there is none or the
// directory cannot be read, since the error code is swallowed, and Init then fails.
std::string PgBin() {
  std::string best;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec))
    if (fs::exists(e.path() / "bin" / "initdb") && e.path().string() > best) best = e.path();
  return best.empty() ? "" : best + "/bin";
}

// A throwaway cluster owned by the postgres user (initdb refuses root).
class Cluster {
 public:
  // Each step must succeed before the next runs, and any failure returns false. dir_ is set right
  // after mkdtemp, so the destructor removes the directory even if initdb or Start fail later.
  // Trust authentication lets the session connect as postgres without a password.
  bool Init() {
    bin_ = PgBin();
    if (bin_.empty() || ::geteuid() != 0 || !::getpwnam("postgres")) return false;
    char pattern[] = "/tmp/talu-pgstop-XXXXXX";
    if (!::mkdtemp(pattern)) return false;
    dir_ = pattern;
    port_ = FreePort();
    return Sh("chown postgres '" + dir_.string() + "'") &&
           AsPostgres(bin_ + "/initdb -D '" + Data() + "' -U postgres --auth=trust -E UTF8 " +
                      "--locale=C.UTF-8 >'" + dir_.string() + "/initdb.log' 2>&1") &&
           Start();
  }
  // When dir_ is empty, Init never created anything, so there is nothing to stop or remove.
  // Otherwise the stop may fail harmlessly because a test already stopped the server, and errors
  // from removing the directory are ignored.
  ~Cluster() {
    if (dir_.empty()) return;
    AsPostgres(bin_ + "/pg_ctl -D '" + Data() + "' -m immediate -w stop >/dev/null 2>&1");
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  // Starts the server on the same data directory each time, which is how expectWorksAfterRestart
  // brings it back. -k puts the Unix socket inside the temporary directory, and listening is on
  // loopback at the chosen port only. -w makes pg_ctl return only once the server accepts
  // connections.
  bool Start() {
    return AsPostgres(bin_ + "/pg_ctl -D '" + Data() + "' -o \"-p " + std::to_string(port_) +
                      " -k '" + dir_.string() + "' -c listen_addresses=127.0.0.1\" -l '" +
                      dir_.string() + "/server.log' -w start >/dev/null");
  }
  // Immediate mode ends the backends without a clean shutdown, which is the fault under test. -w
  // returns only after the server is down.
  bool StopImmediately() {
    return AsPostgres(bin_ + "/pg_ctl -D '" + Data() + "' -m immediate -w stop >/dev/null");
  }
  int Port() const { return port_; }

 private:
  std::string Data() const { return (dir_ / "data").string(); }
  static bool Sh(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }
  // Wraps the whole command in single quotes for sh -c, turning each quote inside it into '\''.
  // For example, cd 'x' becomes 'cd '\''x'\'''.
  static bool AsPostgres(const std::string& cmd) {
    std::string quoted;
    for (char c : cmd) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return Sh("su postgres -s /bin/sh -c '" + quoted + "'");
  }
  std::string bin_;
  fs::path dir_;
  int port_ = 0;
};

class PgStopTest : public ::testing::Test {
 protected:
  // Without a cluster the test is skipped, unless TALU_REQUIRE_SERVERS is exactly "1", in which
  // case it fails. The saved connection's empty id asks for a new one. The resulting session_ is
  // shared by setup, both tests and the restart check.
  void SetUp() override {
    if (!cluster_.Init()) {
      if (std::getenv("TALU_REQUIRE_SERVERS") &&
          std::string(std::getenv("TALU_REQUIRE_SERVERS")) == "1")
        FAIL() << "cannot start a PostgreSQL cluster of this test's own";
      GTEST_SKIP() << "cannot start a PostgreSQL cluster of this test's own";
    }
    auto saved = t_.ExpectReply(
        t_.Send("CSSaveConnectionMsg",
                {{"connection", json::object{{"id", ""},
                                             {"database_type", "postgres"},
                                             {"name", "stop"},
                                             {"hostname", "127.0.0.1"},
                                             {"port", std::to_string(cluster_.Port())},
                                             {"username", "postgres"},
                                             {"initial_database", "postgres"},
                                             {"ssl_mode", "disable"}}}}));
    ASSERT_EQ(saved["success"], true) << json::serialize(saved);
    auto opened = t_.ExpectReply(
        t_.Send("CSOpenConnectionMsg", {{"connectionId", saved["connectionId"]}}), 60s);
    ASSERT_EQ(opened["success"], true) << json::serialize(opened);
    session_ = json::value_to<std::string>(opened["sessionId"]);
  }

  // Waits for the acknowledgement, then for the result push. It uses EXPECT rather than ASSERT so
  // the result is still returned after a mismatch, which lets callers retry or report it.
  Json run(const std::string& sql) {
    auto ack = t_.ExpectReply(t_.Send("CSRunQueryMsg", {{"sessionId", session_}, {"query", sql}}));
    EXPECT_EQ(ack["success"], true) << json::serialize(ack);
    auto result = t_.ExpectPush("SCQueryResult", 60s);
    EXPECT_EQ(result["queryId"], ack["queryId"]);
    return result;
  }

  // Stops the server once the request is surely running, and returns the seconds from the
  // stop to `push`.
  double stopAndTime(const std::string& push, Json& out) {
    // Waiting half a second lets the request reach the server before the stop. The timer starts
    // only after this wait, so it measures from the stop to the push.
    std::this_thread::sleep_for(500ms);
    auto stopped = std::chrono::steady_clock::now();
    EXPECT_TRUE(cluster_.StopImmediately());
    out = t_.ExpectPush(push, 60s);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
  }

  // After a restart the same session answers (a connection lost with the old server may fail
  // one statement first).
  void expectWorksAfterRestart() {
    ASSERT_TRUE(cluster_.Start());
    Json result = run("SELECT 'back'");
    if (result["success"] != true) result = run("SELECT 'back'");
    EXPECT_EQ(result["success"], true) << json::serialize(result);
    EXPECT_NE(json::serialize(result["data"]).find("\"back\""), std::string::npos);
    // Only this session's own backend is connected.
    Json count =
        run("SELECT count(*)::text FROM pg_stat_activity WHERE backend_type = 'client backend' AND "
            "pid <> pg_backend_pid()");
    // The query excludes pg_backend_pid(), the session's own backend, so a single row of text "0"
    // is expected, which serializes as ["0"].
    EXPECT_NE(json::serialize(count["data"]).find("[\"0\"]"), std::string::npos)
        << json::serialize(count["data"]);
  }

  Cluster cluster_;
  Talu t_;
  std::string session_;
};

// Sends the message directly instead of through run, because run would block until the 60-second
// sleep ends.
TEST_F(PgStopTest, StopDuringAQuery) {
  auto ack = t_.ExpectReply(
      t_.Send("CSRunQueryMsg", {{"sessionId", session_}, {"query", "SELECT pg_sleep(60)"}}));
  ASSERT_EQ(ack["success"], true);
  Json result;
  double seconds = stopAndTime("SCQueryResult", result);
  EXPECT_EQ(result["queryId"], ack["queryId"]);
  EXPECT_EQ(result["success"], false);
  EXPECT_NE(result["errorMessage"], "") << json::serialize(result);
  std::printf("query: error %.2fs after the stop: %s\n", seconds,
              json::serialize(result["errorMessage"]).c_str());
  expectWorksAfterRestart();
}

TEST_F(PgStopTest, StopDuringATablePage) {
  // pg_sleep() returns void, which a view cannot carry as a column.
  auto created = run("CREATE VIEW slow AS SELECT 1 AS s FROM pg_sleep(60)");
  ASSERT_EQ(created["success"], true) << json::serialize(created);
  auto ack = t_.ExpectReply(
      t_.Send("CSGetTableDataMsg", {{"sessionId", session_},
                                    {"tableName", "slow"},
                                    {"offset", 0},
                                    {"limit", 100},
                                    {"sortInfo", json::object{{"hasSortInfo", false}}}}));
  // Only a non-empty queryId is checked here, since the page's outcome arrives later in
  // SCTableDataMsg.
  ASSERT_NE(ack["queryId"], "") << json::serialize(ack);
  Json page;
  double seconds = stopAndTime("SCTableDataMsg", page);
  EXPECT_EQ(page["success"], false);
  EXPECT_NE(page["errorMessage"], "") << json::serialize(page);
  std::printf("page: error %.2fs after the stop: %s\n", seconds,
              json::serialize(page["errorMessage"]).c_str());
  expectWorksAfterRestart();
}

}  // namespace
}  // namespace talu::faults
