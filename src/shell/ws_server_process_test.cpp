// Drives the real executable in its server mode over loopback: the web client's page, the
// handshake through the real broker, a second process on the same port ending with the fatal
// listen error, and the end on SIGTERM with a query still running. Skipped when the executable
// has not been built.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/ws_test_client.h"

namespace talu::shell {
namespace {

using namespace ws_test;
namespace fs = std::filesystem;

#ifdef TALU_BIN_PATH
constexpr const char* kTalu = TALU_BIN_PATH;
#else
constexpr const char* kTalu = "";
#endif

// A port that was free a moment ago: bound to port 0, then released.
int FreePort() {
  asio::io_context ioc;
  tcp::acceptor a(ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();
}

// Starts `talu -data-dir DIR -log-dir tty server -port PORT`, standard error into `errFile`.
pid_t StartServer(const fs::path& dataDir, int port, const fs::path& errFile) {
  pid_t pid = fork();
  if (pid == 0) {
    int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err, 2);
    std::string p = std::to_string(port);
    execl(kTalu, "talu", "-data-dir", dataDir.c_str(), "-log-dir", "tty", "server", "-port",
          p.c_str(), nullptr);
    _exit(127);
  }
  return pid;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sends a client message of `type` with `fields` and returns the page's reply to it (an empty
// object when the connection fails first).
boost::json::object Request(TestPage& page, const std::string& id, const std::string& type,
                            boost::json::object fields = {}) {
  fields["type"] = type;
  fields["messageId"] = id;
  page.Send(boost::json::serialize(fields));
  for (;;) {
    std::string text = page.Read();
    if (text.starts_with("<error:")) {
      ADD_FAILURE() << "no reply to " << type << ": " << text;
      return {};
    }
    boost::system::error_code ec;
    auto value = boost::json::parse(text, ec);
    if (ec || !value.is_object()) continue;
    const auto* source = value.as_object().if_contains("sourceMessageId");
    if (source && source->is_string() && source->get_string() == id) return value.as_object();
  }
}

// Waits for `pid` to end, killing it after `limit`; its exit status, or -1 when killed or it
// did not exit normally.
int WaitExit(pid_t pid, std::chrono::milliseconds limit) {
  int status = 0;
  auto end = std::chrono::steady_clock::now() + limit;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class WsServerProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kTalu)) GTEST_SKIP() << "the talu executable is not built";
    dir_ = fs::temp_directory_path() / ("talu_ws_e2e_" + std::to_string(getpid()));
    fs::create_directories(dir_ / "data");
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  fs::path dir_;
  pid_t pid_ = -1;
};

TEST_F(WsServerProcessTest, ServesPagesAndRefusesASecondProcess) {
  int port = FreePort();
  pid_ = StartServer(dir_ / "data", port, dir_ / "first.txt");
  // The first start writes the data directory's default files: allow it a while.
  bool up = false;
  for (int i = 0; i < 6 && !up; ++i)
    up = Eventually([&] { return Fetch(port, "GET", "/healthcheck").body == "OK"; });
  ASSERT_TRUE(up) << ReadAll(dir_ / "first.txt");

  auto index = Fetch(port, "GET", "/");
  EXPECT_EQ(index.status, 200);
  EXPECT_NE(index.body.find("<html"), std::string::npos);

  TestPage a, b;
  ASSERT_TRUE(a.Connect(port));
  ASSERT_TRUE(b.Connect(port));
  a.Send(R"({"type":"CSHandShakeMsg","messageId":"e2e-1"})");
  for (TestPage* page : {&a, &b}) {
    std::string reply = page->Read();
    EXPECT_NE(reply.find("\"SCHandShakeResponse\""), std::string::npos) << reply;
    EXPECT_NE(reply.find("\"sourceMessageId\":\"e2e-1\""), std::string::npos) << reply;
  }

  pid_t second = StartServer(dir_ / "data", port, dir_ / "second.txt");
  int status = 0;
  ASSERT_EQ(waitpid(second, &status, 0), second);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::string log = ReadAll(dir_ / "second.txt");
  std::string where = "127.0.0.1:" + std::to_string(port);
  EXPECT_NE(log.find("[WSADP] Server will start listening on: " + where), std::string::npos) << log;
  EXPECT_NE(log.find("listen tcp " + where + ": bind: Address already in use"), std::string::npos)
      << log;
  // The first process still serves its pages.
  a.Send(R"({"type":"CSHandShakeMsg","messageId":"e2e-2"})");
  EXPECT_NE(b.Read().find("\"sourceMessageId\":\"e2e-2\""), std::string::npos);
}

// SIGTERM stops the listener; the running query is cancelled and waited for, the back end is
// destroyed in order and the process ends with status 0 well within the shutdown grace.
TEST_F(WsServerProcessTest, EndsCleanlyOnSigtermWithAQueryRunning) {
  int port = FreePort();
  pid_ = StartServer(dir_ / "data", port, dir_ / "log.txt");
  bool up = false;
  for (int i = 0; i < 6 && !up; ++i)
    up = Eventually([&] { return Fetch(port, "GET", "/healthcheck").body == "OK"; });
  ASSERT_TRUE(up) << ReadAll(dir_ / "log.txt");

  TestPage page;
  ASSERT_TRUE(page.Connect(port));
  boost::json::object connection{{"id", ""},
                                 {"database_type", "sqlite"},
                                 {"name", "e2e"},
                                 {"initial_database", (dir_ / "e2e.sqlite").string()}};
  auto saved = Request(page, "m1", "CSSaveConnectionMsg",
                       {{"connection", connection}, {"connectAfterSave", false}});
  ASSERT_EQ(saved["success"], true) << boost::json::serialize(saved);
  auto opened =
      Request(page, "m2", "CSOpenConnectionMsg", {{"connectionId", saved["connectionId"]}});
  ASSERT_EQ(opened["success"], true) << boost::json::serialize(opened);
  auto ack = Request(page, "m3", "CSRunQueryMsg",
                     {{"sessionId", opened["sessionId"]},
                      {"query",
                       "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                       "SELECT count(*) FROM c"}});
  ASSERT_EQ(ack["success"], true) << boost::json::serialize(ack);
  ASSERT_NE(ack["queryId"], "");

  ASSERT_EQ(kill(pid_, SIGTERM), 0);
  int status = WaitExit(pid_, std::chrono::seconds(30));
  pid_ = -1;
  std::string log = ReadAll(dir_ / "log.txt");
  EXPECT_EQ(status, 0) << log;
  EXPECT_NE(log.find("[WSADP] Stopping on signal " + std::to_string(SIGTERM)), std::string::npos)
      << log;
  EXPECT_EQ(log.find("background tasks still running at shutdown"), std::string::npos) << log;
}

}  // namespace
}  // namespace talu::shell
