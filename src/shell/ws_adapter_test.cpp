// Drives a real WsAdapter over loopback with a small Beast client: HTTP answers, WebSocket
// pages, broadcasts, the registry, dropping a page that falls behind, and the fatal listen
// error of a second process on a taken port.
#include "shell/ws_adapter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/log.h"
#include "shell/ws_test_client.h"

namespace talu::shell {
namespace {

using namespace ws_test;

// Records go to a file of our own, so tests can read the server's log lines.
class LogFile : public ::testing::Environment {
 public:
  // Uses a directory named after the process id, so concurrent runs of this binary do not share a
  // log file.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("talu_ws_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    ASSERT_TRUE(log::Init({dir_.string(), false}));
  }
  // The log is closed before its directory is removed.
  void TearDown() override {
    log::Close();
    std::filesystem::remove_all(dir_);
  }
  const std::filesystem::path& Dir() const { return dir_; }
  // Reads the whole file again on each call, so polling callers see lines written since their last
  // call.
  std::string Text() const {
    std::ifstream in(dir_ / "talu.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::filesystem::path dir_;
};
// The environment is registered at static initialisation, before any test runs. The pointer is
// kept so tests can read the log and its directory.
LogFile* const g_log = static_cast<LogFile*>(::testing::AddGlobalTestEnvironment(new LogFile));

// All other options keep their defaults.
WsOptions WithCredentials(std::string user, std::string password) {
  WsOptions options;
  options.basicAuthOptions = BasicAuthOptions{std::move(user), std::move(password)};
  return options;
}

class WsAdapterTest : public ::testing::Test {
 protected:
  // Starts a server on a free loopback port. By default every client message is answered the
  // way the broker answers: "reply:" plus the message, broadcast to every page.
  void StartServer(WsOptions options = {}, WsDispatchFunction dispatch = {}) {
    // These override whatever the caller passed. Port 0 lets the kernel pick a free port, which
    // BoundPort reports after Listen.
    options.bindAddr = "127.0.0.1";
    options.serverPort = 0;
    adapter_ = std::make_unique<WsAdapter>(options, embedded::FS::Instance().Sub("frontend"));
    // The default handler broadcasts through SendToClient rather than the reply function, so every
    // connected page receives each reply.
    if (!dispatch) {
      dispatch = [this](std::string_view text, const WsReplyFunction&) {
        Record(text);
        adapter_->SendToClient("reply:" + std::string(text));
      };
    }
    adapter_->SetDispatchFunction(std::move(dispatch));
    // Listening before the serving thread starts means the port is known and bound as soon as
    // StartServer returns. Clients can then connect immediately.
    auto listening = adapter_->Listen();
    ASSERT_TRUE(listening) << listening.error().Message();
    port_ = adapter_->BoundPort();
    ASSERT_GT(port_, 0);
    // Start blocks until Shutdown. exitStatus_ is written on this thread and read only after join.
    serving_ = std::thread([this] { exitStatus_ = adapter_->Start(); });
  }

  void TearDown() override {
    // adapter_ is null when no server was started, or when a test already shut it down and reset
    // it. Returning here avoids a second Shutdown and joining a thread that was already joined.
    if (!adapter_) return;
    adapter_->Shutdown();
    serving_.join();
    EXPECT_EQ(exitStatus_, 0);
  }

  // Called from the server's dispatch threads, hence the lock.
  void Record(std::string_view text) {
    std::lock_guard lock(mu_);
    received_.push_back({std::string(text), std::this_thread::get_id()});
  }
  // Returns a copy taken under the lock, so callers can iterate without holding it.
  std::vector<std::pair<std::string, std::thread::id>> Received() {
    std::lock_guard lock(mu_);
    return received_;
  }

  std::unique_ptr<WsAdapter> adapter_;
  std::thread serving_;
  // Stays -1 until Start returns.
  int exitStatus_ = -1;
  int port_ = 0;
  std::mutex mu_;  // guards received_
  std::vector<std::pair<std::string, std::thread::id>> received_;
};

// The health check answers 200 even though credentials are configured and none are sent.
TEST_F(WsAdapterTest, HealthcheckNeedsNoCredentials) {
  StartServer(WithCredentials("admin", "pw"));
  auto r = Fetch(port_, "GET", "/healthcheck");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "OK");
}

TEST_F(WsAdapterTest, BasicAuthentication) {
  StartServer(WithCredentials("admin", "pw"));
  auto index = embedded::FS::Instance().Sub("frontend").Read("index.html");
  ASSERT_TRUE(index);
  struct Case {
    std::string credentials;  // empty: no header
    int status;
  };
  // An empty string sends no Authorization header. The other cases cover a wrong password, a wrong
  // user, and a password that gains a trailing colon from the first-colon split.
  for (const Case& c : {Case{"", 401}, Case{"admin:pw", 200}, Case{"admin:wrong", 401},
                        Case{"root:pw", 401}, Case{"admin:pw:", 401}}) {
    SCOPED_TRACE(c.credentials);
    Headers h;
    if (!c.credentials.empty()) h.emplace_back("Authorization", Base64Basic(c.credentials));
    auto r = Fetch(port_, "GET", "/", h);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 401) {
      EXPECT_EQ(r.headers["WWW-Authenticate"], "Basic realm=\"Restricted\"");
      EXPECT_EQ(r.body, "Unauthorized\n");
    } else {
      EXPECT_EQ(r.body, *index);
    }
  }
  EXPECT_NE(g_log->Text().find("[WSADP] Basic auth enabled"), std::string::npos);

  // The WebSocket upgrade is gated by the same credentials, and a refused handshake reports its
  // HTTP status.
  TestPage anonymous;
  EXPECT_FALSE(anonymous.Connect(port_));
  EXPECT_EQ(anonymous.Status(), 401);
  TestPage wrong;
  EXPECT_FALSE(wrong.Connect(port_, {{"Authorization", Base64Basic("admin:nope")}}));
  EXPECT_EQ(wrong.Status(), 401);
  TestPage right;
  EXPECT_TRUE(right.Connect(port_, {{"Authorization", Base64Basic("admin:pw")}}));
}

TEST_F(WsAdapterTest, UpgradeOrigin) {
  StartServer();
  std::string self = "http://127.0.0.1:" + std::to_string(port_);
  struct Case {
    std::optional<std::string> origin;
    bool accepted;
  };
  // Only a missing Origin or this server's own origin is accepted. Another host, the same host on
  // another port, or "null" is refused with 403.
  const Case cases[] = {{std::nullopt, true},
                        {self, true},
                        {"http://evil.example", false},
                        {"http://127.0.0.1:1", false},
                        {"null", false}};
  size_t open = 0;
  // Pages are kept alive to the end of the test, so accepted connections stay registered while
  // they are counted.
  std::vector<std::unique_ptr<TestPage>> pages;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin.value_or("<none>"));
    Headers h;
    if (c.origin) h.emplace_back("Origin", *c.origin);
    auto page = std::make_unique<TestPage>();
    EXPECT_EQ(page->Connect(port_, h), c.accepted);
    if (c.accepted) {
      ++open;
    } else {
      EXPECT_EQ(page->Status(), 403);
    }
    pages.push_back(std::move(page));
  }
  // Registration follows the handshake asynchronously, so the count is polled before the exact
  // check.
  EXPECT_TRUE(Eventually([&] { return adapter_->ConnectionCount() == open; }));
  EXPECT_EQ(adapter_->ConnectionCount(), open);
  EXPECT_NE(g_log->Text().find("origin http://evil.example is not this server"), std::string::npos);

  // A page of another site whose name was made to resolve to this machine (DNS rebinding)
  // sends its own name as "Host" and "Origin"; the server has no credentials to ask for.
  std::string foreign = "attacker.example:" + std::to_string(port_);
  TestPage rebound;
  // The connection is refused with 403 even though Host and Origin agree with each other.
  EXPECT_FALSE(rebound.Connect(port_, {{"Host", foreign}, {"Origin", "http://" + foreign}}));
  EXPECT_EQ(rebound.Status(), 403);
  // The refusal is logged with the name it was refused for (the log escapes the quotes).
  EXPECT_TRUE(Eventually([&] { return g_log->Text().find(foreign) != std::string::npos; }));
  // The refused connection leaves the count unchanged.
  EXPECT_EQ(adapter_->ConnectionCount(), open);
}

TEST_F(WsAdapterTest, RouterOverTheWire) {
  StartServer();
  // "/ws" answers only GET and OPTIONS, and reports them in Allow.
  auto post = Fetch(port_, "POST", "/ws");
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(post.headers["Allow"], "GET, OPTIONS");
  auto options = Fetch(port_, "OPTIONS", "/ws");
  EXPECT_EQ(options.status, 200);
  EXPECT_EQ(options.headers["Allow"], "GET, OPTIONS");
  // Non-canonical paths are redirected with 301. Case is folded, a trailing slash is removed, and
  // dot segments are resolved while the query is kept, so "/x/../HealthCheck?a=b" goes to
  // "/healthcheck?a=b".
  for (auto [from, to] : {std::pair{"/WS", "/ws"}, std::pair{"/healthcheck/", "/healthcheck"},
                          std::pair{"/x/../HealthCheck?a=b", "/healthcheck?a=b"}}) {
    auto r = Fetch(port_, "GET", from);
    EXPECT_EQ(r.status, 301) << from;
    EXPECT_EQ(r.headers["Location"], to) << from;
  }
  // A plain GET on "/ws" is no upgrade: refused, nothing registered.
  auto plain = Fetch(port_, "GET", "/ws");
  EXPECT_EQ(plain.status, 400);
  EXPECT_EQ(adapter_->ConnectionCount(), 0u);
}

TEST_F(WsAdapterTest, StaticFilesFromTheEmbeddedTree) {
  StartServer();
  auto fs = embedded::FS::Instance().Sub("frontend");
  auto root = Fetch(port_, "GET", "/");
  EXPECT_EQ(root.status, 200);
  EXPECT_EQ(root.body, *fs.Read("index.html"));
  EXPECT_EQ(root.headers["Content-Type"], "text/html; charset=utf-8");
  // Checked only when the embedded tree has files under app_assets.
  auto assets = fs.Walk("app_assets");
  if (!assets.empty()) {
    auto r = Fetch(port_, "GET", "/" + assets.front());
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, *fs.Read(assets.front()));
  }
  EXPECT_EQ(Fetch(port_, "GET", "/no/such/file.js").status, 404);
  // HEAD reports the file's length but sends no body.
  auto head = Fetch(port_, "HEAD", "/");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers["Content-Length"], std::to_string(fs.Read("index.html")->size()));
  EXPECT_EQ(head.body, "");
}

TEST_F(WsAdapterTest, MalformedRequestIsAnsweredAndServerGoesOn) {
  StartServer();
  // The requests lack a method and version, contain a header line without a colon, and use an
  // unterminated IPv6 host. Each gets 400, and the health check afterwards shows the listener is
  // still serving.
  for (const char* raw : {"GARBAGE\r\n\r\n", "GET /x HTTP/1.1\r\nBad Header\r\n\r\n",
                          "GET http://[::1 HTTP/1.1\r\nHost: x\r\n\r\n"}) {
    auto r = FetchRaw(port_, raw);
    EXPECT_EQ(r.status, 400) << raw;
  }
  EXPECT_EQ(Fetch(port_, "GET", "/healthcheck").body, "OK");
}

TEST_F(WsAdapterTest, EveryPageReceivesEveryReply) {
  StartServer();
  TestPage a, b;
  ASSERT_TRUE(a.Connect(port_));
  ASSERT_TRUE(b.Connect(port_));
  ASSERT_TRUE(Eventually([&] { return adapter_->ConnectionCount() == 2; }));
  a.Send(R"({"type":"CSHandShakeMsg","messageId":"1"})");
  // The reply to page a's message reaches both pages, in the order sent.
  EXPECT_EQ(a.Read(), R"(reply:{"type":"CSHandShakeMsg","messageId":"1"})");
  EXPECT_EQ(b.Read(), R"(reply:{"type":"CSHandShakeMsg","messageId":"1"})");
  b.Send("second");
  EXPECT_EQ(a.Read(), "reply:second");
  EXPECT_EQ(b.Read(), "reply:second");
}

TEST_F(WsAdapterTest, ClosedPageLeavesTheRegistry) {
  StartServer();
  TestPage a, b, c;
  ASSERT_TRUE(a.Connect(port_));
  ASSERT_TRUE(b.Connect(port_));
  ASSERT_TRUE(c.Connect(port_));
  ASSERT_TRUE(Eventually([&] { return adapter_->ConnectionCount() == 3; }));
  // One page closes cleanly and the other is cut without a close handshake. Both must leave the
  // registry, and the broadcast afterwards reaches only the remaining page.
  b.Close();
  c.Cut();
  EXPECT_TRUE(Eventually([&] { return adapter_->ConnectionCount() == 1; }));
  adapter_->SendToClient("after");
  EXPECT_EQ(a.Read(), "after");
  std::string log = g_log->Text();
  EXPECT_NE(log.find("[WSADP] Client connected from 127.0.0.1:"), std::string::npos);
  EXPECT_NE(log.find("[WSADP] err: "), std::string::npos);
  EXPECT_NE(log.find("[WSADP] Client disconnected"), std::string::npos);
}

TEST_F(WsAdapterTest, BinaryFrameIsDispatchedLikeText) {
  StartServer();
  TestPage page;
  ASSERT_TRUE(page.Connect(port_));
  // Includes a two-byte UTF-8 sequence, to show the bytes reach the handler unchanged whichever
  // frame type carries them.
  std::string bytes = "{\"type\":\"CSPing\",\"messageId\":\"\xc3\xa9\"}";
  page.Send(bytes, /*binary=*/false);
  page.Send(bytes, /*binary=*/true);
  EXPECT_EQ(page.Read(), "reply:" + bytes);
  EXPECT_EQ(page.Read(), "reply:" + bytes);
  auto got = Received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].first, bytes);
  EXPECT_EQ(got[1].first, bytes);
}

TEST_F(WsAdapterTest, EachPageIsDispatchedInOrderAndASlowHandlerHoldsNoOtherPage) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The handler blocks on "a-slow" until the promise is set. Because replies go only to the
  // sender, each page reads just its own "ok".
  StartServer({}, [this, released](std::string_view text, const WsReplyFunction& reply) {
    if (text == "a-slow") released.wait();
    Record(text);
    reply("ok");  // a reply function reaches the sending page only
  });
  TestPage a, b;
  ASSERT_TRUE(a.Connect(port_));
  ASSERT_TRUE(b.Connect(port_));
  constexpr int kCount = 200;
  a.Send("a-slow");
  // These 200 messages queue behind the blocked handler for page a.
  for (int i = 0; i < kCount; ++i) a.Send("a" + std::to_string(i));
  // Page a is inside a handler that has not returned: page b is still answered.
  b.Send("b0");
  EXPECT_EQ(b.Read(), "ok");
  release.set_value();
  // Reads 201 replies: "a-slow" plus the 200 that followed it.
  for (int i = 0; i <= kCount; ++i) ASSERT_EQ(a.Read(), "ok");
  std::vector<std::string> fromA;
  for (const auto& [text, thread] : Received())
    if (text[0] == 'a') fromA.push_back(text);
  ASSERT_EQ(fromA.size(), size_t{kCount + 1});
  EXPECT_EQ(fromA[0], "a-slow");
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(fromA[i + 1], "a" + std::to_string(i));
}

// Threads of this process, from the kernel's list.
size_t ThreadCount() {
  size_t n = 0;
  // Each entry under /proc/self/task is one thread of this process.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST_F(WsAdapterTest, AThousandPagesNeedNoThreadEach) {
  // Measured before the server starts, so the limit below covers the server's own threads as well
  // as any added per page.
  const size_t before = ThreadCount();
  StartServer({}, [](std::string_view text, const WsReplyFunction& reply) {
    reply("ok:" + std::string(text));
  });
  constexpr int kPages = 1000;
  std::vector<std::unique_ptr<TestPage>> pages;
  for (int i = 0; i < kPages; ++i) {
    pages.push_back(std::make_unique<TestPage>());
    ASSERT_TRUE(pages.back()->Connect(port_)) << "page " << i;
  }
  for (int i = 0; i < kPages; ++i) pages[i]->Send(std::to_string(i));
  for (int i = 0; i < kPages; ++i) ASSERT_EQ(pages[i]->Read(), "ok:" + std::to_string(i));
  EXPECT_EQ(adapter_->ConnectionCount(), size_t{kPages});
  const size_t during = ThreadCount();
  std::printf("threads: %zu before the server, %zu with %d pages connected\n", before, during,
              kPages);
  // A thousand pages may add fewer than 20 threads in all.
  EXPECT_LT(during - before, size_t{20});
}

TEST_F(WsAdapterTest, FailingHandlerDoesNotEndThePage) {
  StartServer({}, [this](std::string_view text, const WsReplyFunction&) {
    // The exception yields no reply. The first thing the page reads is therefore the reply to
    // "next", which shows the connection survived.
    if (text == "throw") throw std::runtime_error("handler failed");
    adapter_->SendToClient("reply:" + std::string(text));
  });
  TestPage page;
  ASSERT_TRUE(page.Connect(port_));
  page.Send("throw");
  page.Send("next");
  EXPECT_EQ(page.Read(), "reply:next");
}

TEST_F(WsAdapterTest, PageThatFallsBehindIsDropped) {
  WsOptions options;
  options.maxQueuedMessages = 16;
  // With 64 KiB payloads, 16 queued messages also reach the 1 MiB byte limit.
  options.maxQueuedBytes = size_t{1} << 20;
  StartServer(options);
  TestPage fast, slow;
  ASSERT_TRUE(fast.Connect(port_));
  ASSERT_TRUE(slow.Connect(port_));
  ASSERT_TRUE(Eventually([&] { return adapter_->ConnectionCount() == 2; }));
  constexpr int kCount = 600;
  const std::string payload(64 * 1024, 'x');
  std::atomic<int> read{0};
  std::thread reader([&] {
    for (int i = 0; i < kCount; ++i) {
      std::string m = fast.Read();
      // Each message carries its index before the payload, so order and content are checked
      // together. The reader stops at the first mismatch.
      if (m != std::to_string(i) + payload) {
        ADD_FAILURE() << "message " << i << ": " << m.substr(0, 40);
        return;
      }
      read = i + 1;
    }
  });
  // The fast page is kept at most a few messages behind; the slow page never reads, so its
  // socket buffers fill and then its queue.
  for (int i = 0; i < kCount; ++i) {
    // Before message i is sent, at least i - 4 must have been read; before message 10, for
    // example, six. The first five sends pass at once.
    ASSERT_TRUE(Eventually([&] { return read >= i - 4; }));
    adapter_->SendToClient(std::to_string(i) + payload);
  }
  reader.join();
  EXPECT_EQ(read, kCount);
  // The slow page has been dropped while the fast one received all 600 messages.
  EXPECT_EQ(adapter_->ConnectionCount(), 1u);
  EXPECT_NE(g_log->Text().find("[WSADP] Dropping client 127.0.0.1:"), std::string::npos);
}

TEST_F(WsAdapterTest, ShutdownClosesPages) {
  StartServer();
  TestPage page;
  ASSERT_TRUE(page.Connect(port_));
  ASSERT_TRUE(Eventually([&] { return adapter_->ConnectionCount() == 1; }));
  adapter_->Shutdown();
  serving_.join();
  EXPECT_EQ(exitStatus_, 0);
  // After the server closes, the page's read yields a string starting with "<error: ".
  EXPECT_EQ(page.Read().rfind("<error: ", 0), 0u);
  // Resetting here makes TearDown skip its own Shutdown and join.
  adapter_.reset();
}

// Run as a child process by SecondListenerOnTakenPortIsFatal: listens on a port that is
// already taken, which must end the process with status 1.
TEST(WsAdapterChild, ListenOnTakenPort) {
  const char* port = std::getenv("TALU_WS_TEST_TAKEN_PORT");
  // Skips in a normal run, because the variable is set only by the parent test.
  if (!port) GTEST_SKIP() << "only run as a child process";
  ASSERT_TRUE(log::Init({"tty", false}));
  // Start ends the process with status 1, so the global environment's TearDown never runs. The
  // directory is removed here instead.
  std::filesystem::remove_all(g_log->Dir());  // the process ends before tear-down would
  WsOptions options;
  options.serverPort = std::atoi(port);
  WsAdapter adapter(options, embedded::FS::Instance().Sub("frontend"));
  adapter.Start();
  // Reached only if Start returns.
  ADD_FAILURE() << "Start returned on a taken port";
}

TEST_F(WsAdapterTest, SecondListenerOnTakenPortIsFatal) {
  StartServer();
  char self[4096];
  // One byte is kept free, because readlink does not write a terminating NUL.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  auto out = std::filesystem::temp_directory_path() /
             ("talu_ws_child_" + std::to_string(getpid()) + ".txt");
  // Runs this same binary through the shell, filtered to the child test, with its combined output
  // captured in a file named after this process.
  std::string cmd = "TALU_WS_TEST_TAKEN_PORT=" + std::to_string(port_) + " '" + self +
                    "' --gtest_filter=WsAdapterChild.ListenOnTakenPort > '" + out.string() +
                    "' 2>&1";
  // system returns a wait status, so normal exit is checked before the exit code is read.
  int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 1);
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  std::filesystem::remove(out);
  // The child's log must show both the address it tried and the bind error.
  std::string where = "127.0.0.1:" + std::to_string(port_);
  EXPECT_NE(text.str().find("[WSADP] Server will start listening on: " + where), std::string::npos)
      << text.str();
  EXPECT_NE(text.str().find("listen tcp " + where + ": bind: Address already in use"),
            std::string::npos)
      << text.str();
  // The first server is unharmed.
  EXPECT_EQ(Fetch(port_, "GET", "/healthcheck").body, "OK");
}

}  // namespace
}  // namespace talu::shell
