// Sessions through SSH tunnels, driven through the real executable: a PostgreSQL, a Redis and
// an SQL Server connection (the test servers of scripts/with-test-services.sh) reached through
// the test sshd, and an SSH server that goes away in the middle of a session.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/e2e/harness.h"

// This is the process environment, which posix_spawn hands unchanged to the private sshd.
extern char** environ;

namespace talu::e2e {
namespace {

namespace json = boost::json;
namespace fs = std::filesystem;

constexpr auto kHangGuard = 60s;

// Returns an empty string when the variable is unset, so callers test emptiness instead of null.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Converts a JSON value to std::string. Boost.JSON throws if the value is not a string.
std::string Text(const json::value& v) {
  return json::value_to<std::string>(v);
}

bool Required() {
  return Env("TALU_REQUIRE_SERVERS") == "1";
}

// Authenticates to the SSH server with the test private key only; password and pass phrase are
// empty.
json::object Tunnel(const std::string& sshPort) {
  return {{"hostname", Env("TALU_TEST_SSH_HOST")},   {"port", sshPort},
          {"username", Env("TALU_TEST_SSH_USER")},   {"password", ""},
          {"private_key", Env("TALU_TEST_SSH_KEY")}, {"pass_phrase", ""}};
}

// The loopback host is resolved on the SSH server's side of the tunnel, so it names the database
// next to the SSH server.
json::object PgConnection(const std::string& sshPort) {
  return {{"id", ""},
          {"database_type", "postgres"},
          {"name", "pg through ssh"},
          {"hostname", "127.0.0.1"},
          {"port", Env("TALU_TEST_PG_PORT")},
          {"username", Env("TALU_TEST_PG_USER")},
          {"password", Env("TALU_TEST_PG_PASSWORD")},
          {"initial_database", Env("TALU_TEST_PG_DB")},
          {"enable_ssh_tunnelling", true},
          {"ssh_tunnel_info", Tunnel(sshPort)}};
}

json::object RedisConnection(const std::string& sshPort) {
  return {{"id", ""},
          {"database_type", "redis"},
          {"name", "redis through ssh"},
          {"hostname", "127.0.0.1"},
          {"port", Env("TALU_TEST_REDIS_PORT")},
          {"enable_ssh_tunnelling", true},
          {"ssh_tunnel_info", Tunnel(sshPort)}};
}

// Unlike the other two, this connection takes its host from the environment instead of loopback.
json::object MssqlConnection(const std::string& sshPort) {
  return {{"id", ""},
          {"database_type", "mssql"},
          {"name", "sql server through ssh"},
          {"hostname", Env("TALU_TEST_MSSQL_HOST")},
          {"port", Env("TALU_TEST_MSSQL_PORT")},
          {"username", Env("TALU_TEST_MSSQL_USER")},
          {"password", Env("TALU_TEST_MSSQL_PASSWORD")},
          {"initial_database", Env("TALU_TEST_MSSQL_DB")},
          {"enable_ssh_tunnelling", true},
          {"ssh_tunnel_info", Tunnel(sshPort)}};
}

std::string Save(Talu& t, const json::object& connection) {
  auto saved = t.ExpectReply(
      t.Send("CSSaveConnectionMsg", {{"connection", connection}, {"connectAfterSave", false}}));
  EXPECT_EQ(saved["success"], true) << json::serialize(saved);
  return Text(saved["connectionId"]);
}

std::string Open(Talu& t, const std::string& connectionId) {
  auto r =
      t.ExpectReply(t.Send("CSOpenConnectionMsg", {{"connectionId", connectionId}}), kHangGuard);
  EXPECT_EQ(r["success"], true) << json::serialize(r);
  // Returns an empty string when opening fails, which callers turn into a fatal assertion.
  return r["success"] == true ? Text(r["sessionId"]) : std::string();
}

Json RunSql(Talu& t, const std::string& session, const std::string& sql) {
  auto ack = t.ExpectReply(t.Send("CSRunQueryMsg", {{"sessionId", session}, {"query", sql}}));
  EXPECT_EQ(ack["success"], true);
  // Skips results pushed for other queries until the one acknowledged above arrives. Each wait is
  // bounded by kHangGuard.
  for (;;) {
    auto r = t.ExpectPush("SCQueryResult", kHangGuard);
    if (r["queryId"] == ack["queryId"]) return r;
  }
}

TEST(SshTunnelE2E, PostgresRedisAndSqlServerThroughTheTunnel) {
  for (const char* v : {"TALU_TEST_SSH_PORT", "TALU_TEST_PG_PORT", "TALU_TEST_REDIS_PORT",
                        "TALU_TEST_MSSQL_PORT"}) {
    // Any missing server variable skips the whole test. When TALU_REQUIRE_SERVERS is 1 it fails
    // instead, and FAIL returns before the skip.
    if (Env(v).empty()) {
      if (Required()) FAIL() << v << " not set";
      GTEST_SKIP() << "test servers not running";
    }
  }
  Options options;
  // Points the executable's certificate lookup at the test CA file, which the SQL Server
  // connection uses.
  options.env["SSL_CERT_FILE"] = Env("TALU_TEST_MSSQL_CA");
  Talu t(options);
  const std::string port = Env("TALU_TEST_SSH_PORT");
  for (const auto& connection :
       {PgConnection(port), RedisConnection(port), MssqlConnection(port)}) {
    SCOPED_TRACE(Text(connection.at("database_type")));
    auto tested =
        t.ExpectReply(t.Send("CSTestConnectionMsg", {{"connection", connection}}), kHangGuard);
    EXPECT_EQ(tested["success"], true) << json::serialize(tested);
    std::string session = Open(t, Save(t, connection));
    ASSERT_FALSE(session.empty());
    auto info = t.ExpectReply(t.Send("CSGetServerInfoMsg", {{"sessionId", session}}), kHangGuard);
    EXPECT_EQ(info["success"], true) << json::serialize(info);
  }
  // The host key was recorded in the data directory on first use.
  std::ifstream known(t.DataDir() / "known_hosts");
  std::stringstream text;
  text << known.rdbuf();
  // A host key is recorded under a host part ending in ":<port>", followed by the key type. For
  // example, port 2222 needs ":2222 ssh-ed25519 " somewhere in the file.
  EXPECT_NE(text.str().find(":" + port + " ssh-ed25519 "), std::string::npos) << text.str();

  // A tunnel to a port where no database listens names the failing step.
  auto wrong = PgConnection(port);
  // The tunnel itself comes up, but nothing listens on port 1 behind it. The error must therefore
  // blame the database step.
  wrong["port"] = "1";
  auto failed = t.ExpectReply(t.Send("CSTestConnectionMsg", {{"connection", wrong}}), kHangGuard);
  EXPECT_EQ(failed["success"], false);
  EXPECT_TRUE(Text(failed["errorMessage"]).starts_with("database behind the SSH tunnel: "))
      << json::serialize(failed);
}

// A private sshd of this test on a port of its own, killed with its session processes.
class PrivateSshd {
 public:
  // Binding to port 0 on loopback makes the kernel pick a free port. The socket is then closed, so
  // sshd can listen on that port.
  PrivateSshd() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    port = std::to_string(ntohs(a.sin_port));
    close(s);
  }
  ~PrivateSshd() { Kill(); }

  void Start() {
    std::string config = Env("TALU_TEST_SSHD_CONFIG");
    std::string portOpt = "Port=" + port;
    // The pid file sits next to the config, named after the port, so separate private daemons do
    // not share one.
    std::string pidOpt = "PidFile=" + fs::path(config).parent_path().string() + "/e2e-" + port;
    // -D keeps sshd in the foreground, so pid_ is the listener itself and can be killed and reaped
    // directly.
    const char* argv[] = {"/usr/sbin/sshd", "-D", "-f",           config.c_str(), "-o",
                          portOpt.c_str(),  "-o", pidOpt.c_str(), nullptr};
    ASSERT_EQ(posix_spawn(&pid_, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    // Hang guard only: until it listens.
    for (int i = 0; i < 200; ++i) {
      int s = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      bool up = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      close(s);
      // At most 200 attempts 25 ms apart, about five seconds, before giving up.
      if (up) return;
      std::this_thread::sleep_for(25ms);
    }
    FAIL() << "the private sshd did not start";
  }

  // The listener and every session process it forked.
  void Kill() {
    // Kill runs from both the test and the destructor. Once pid_ is reset, later calls do nothing.
    if (pid_ <= 0) return;
    // sshd forks a process per session, so every /proc entry whose parent is the listener gets
    // killed. This drops the open tunnel and not only the listener.
    for (const auto& e : fs::directory_iterator("/proc")) {
      std::ifstream stat(e.path() / "stat");
      std::string text;
      // Entries whose stat cannot be read, such as non-process files in /proc, are passed over.
      if (!std::getline(stat, text)) continue;
      // The command name in stat is wrapped in parentheses and may itself contain spaces or ')'.
      // Parsing therefore starts two characters after the last ')', where the state and then the
      // parent pid follow.
      auto close = text.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(text.substr(close + 2));
      char state;
      pid_t ppid = 0;
      rest >> state >> ppid;
      if (ppid == pid_) kill(std::stoi(e.path().filename().string()), SIGKILL);
    }
    kill(pid_, SIGKILL);
    // Reaps the killed listener so no zombie stays behind and the port is released before a
    // restart.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  std::string port;

 private:
  pid_t pid_ = -1;
};

TEST(SshTunnelE2E, DroppedTunnelFailsTheNextQueryAndTheSessionReopens) {
  if (Env("TALU_TEST_SSHD_CONFIG").empty() || Env("TALU_TEST_PG_PORT").empty()) {
    if (Required()) FAIL() << "TALU_TEST_SSHD_CONFIG or TALU_TEST_PG_PORT not set";
    GTEST_SKIP() << "test servers not running";
  }
  PrivateSshd sshd;
  sshd.Start();
  Talu t;
  // The tunnel goes through the private sshd's port, so killing that daemon cuts this connection
  // only.
  std::string connectionId = Save(t, PgConnection(sshd.port));
  std::string session = Open(t, connectionId);
  ASSERT_FALSE(session.empty());
  auto first = RunSql(t, session, "SELECT 'before'");
  ASSERT_EQ(first["data"].at("success"), true) << json::serialize(first);

  sshd.Kill();
  // The next query fails with a lost connection instead of hanging (the harness's time-out is
  // the hang guard).
  Json lost;
  // The first query after the kill may still succeed until the tunnel notices the loss. The query
  // is retried up to 100 times, 50 ms apart, until one fails.
  for (int i = 0; i < 100; ++i) {
    lost = RunSql(t, session, "SELECT 'after'");
    if (lost["data"].at("success") == false) break;
    std::this_thread::sleep_for(50ms);  // the tunnel may not have seen the end yet
  }
  ASSERT_EQ(lost["data"].at("success"), false) << json::serialize(lost);
  EXPECT_NE(Text(lost["data"].at("errorMessage")).find("connection lost: the SSH tunnel to"),
            std::string::npos)
      << json::serialize(lost);

  // With the SSH server back, the connection opens again.
  sshd.Start();
  // Start reuses the same port, so the saved connection's tunnel settings stay valid for the new
  // session.
  std::string again = Open(t, connectionId);
  ASSERT_FALSE(again.empty());
  auto after = RunSql(t, again, "SELECT 'reopened'");
  EXPECT_EQ(after["data"].at("success"), true) << json::serialize(after);
}

}  // namespace
}  // namespace talu::e2e
