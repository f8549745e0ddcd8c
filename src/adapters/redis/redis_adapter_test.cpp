// RedisAdapter against real redis-server processes. Every test fixture starts a private server
// (no persistence, debug commands allowed from loopback) so that tests may set passwords, fill
// and kill it without disturbing anything else.
#include "adapters/redis/redis_adapter.h"

#include <gtest/gtest.h>
#include <hiredis/hiredis.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "adapters/redis/redis_keys.h"
#include "adapters/redis/redis_pool.h"

// Passed to posix_spawn so redis-server inherits the test process's environment.
extern char** environ;

namespace talu {
namespace {

using namespace std::chrono_literals;

constexpr const char* kRedisServer = "/usr/bin/redis-server";

// Binding loopback port 0 lets the kernel choose an unused port. The port is read back with
// getsockname and the socket is closed before the server is started on that port.
int freePort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

// A private redis-server on a free loopback port, stopped when destroyed.
class RedisServer {
 public:
  // The folder is named by the port. The server is polled with PING up to 200 times, 10 ms apart,
  // so it has about 2 s to start. A failed spawn leaves pid_ at 0, which skips the wait, and
  // SetUp's ready check then fails the test.
  RedisServer() : port_(freePort()) {
    dir_ = std::filesystem::temp_directory_path() / ("talu-redis-" + std::to_string(port_));
    std::filesystem::create_directories(dir_);
    // `--save ""` and `--appendonly no` turn off persistence. `--enable-debug-command local`
    // permits the DEBUG POPULATE and DEBUG SLEEP commands the tests send from loopback. The log
    // goes into the private folder.
    std::vector<std::string> args = {kRedisServer, "--port",       std::to_string(port_),
                                     "--bind",     "127.0.0.1",    "--save",
                                     "",           "--appendonly", "no",
                                     "--dir",      dir_.string(),  "--enable-debug-command",
                                     "local",      "--logfile",    (dir_ / "log").string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, kRedisServer, nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
    for (int i = 0; i < 200 && pid_ && !ready(); ++i) std::this_thread::sleep_for(10ms);
  }
  ~RedisServer() {
    Kill();
    std::filesystem::remove_all(dir_);
  }
  bool ready() {
    auto r = Run({"PING"});
    return r == "PONG";
  }
  // SIGKILL stops the server at once, and waitpid reaps it. Resetting pid_ makes the destructor's
  // second Kill a no-op after a test has already killed the server.
  void Kill() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = 0;
    }
  }
  int port() const { return port_; }

  // Runs one command on a fresh connection and answers its reply as text ("(error) ..." for
  // an error), or "(nil)".
  std::string Run(std::vector<std::string> args, const std::string& password = "") {
    // Each call opens its own connection, so sleeper threads and the test thread never share a
    // context.
    redisContext* c = redisConnect("127.0.0.1", port_);
    if (!c || c->err) {
      if (c) redisFree(c);
      return "(no connection)";
    }
    if (!password.empty()) {
      // The AUTH reply is freed unread; a wrong password shows up as the next command's error.
      freeReplyObject(redisCommand(c, "AUTH %b", password.data(), password.size()));
    }
    std::vector<const char*> argv;
    std::vector<size_t> lens;
    for (auto& a : args) {
      argv.push_back(a.data());
      lens.push_back(a.size());
    }
    // The argument lengths are passed explicitly, so keys holding NUL bytes or % sequences reach
    // the server unchanged.
    auto* r = static_cast<redisReply*>(
        redisCommandArgv(c, static_cast<int>(argv.size()), argv.data(), lens.data()));
    // A null reply, a nil reply and an array reply all come back as "(nil)".
    std::string out = "(nil)";
    if (r) {
      if (r->type == REDIS_REPLY_ERROR) out = "(error) " + std::string(r->str, r->len);
      if (r->type == REDIS_REPLY_STRING || r->type == REDIS_REPLY_STATUS)
        out.assign(r->str, r->len);
      if (r->type == REDIS_REPLY_INTEGER) out = std::to_string(r->integer);
      freeReplyObject(r);
    }
    redisFree(c);
    return out;
  }

 private:
  int port_;
  pid_t pid_ = 0;
  std::filesystem::path dir_;
};

// Records every callback, so tests can check how many arrived.
struct Recorder : ServerInfoResultHandler, KeyScanResultHandler, ObjectResultHandler {
  std::vector<ServerInfo> infos;
  std::vector<std::pair<List<DbKeyGroup>, KeyScanStatus>> scans;
  std::vector<ObjectResult> objects;
  void OnServerInfoResult(ServerInfo i, const std::string&, const std::string&) override {
    infos.push_back(std::move(i));
  }
  void OnServerKeysResult(List<DbKeyGroup> g, const std::string&, const std::string&,
                          const KeyScanStatus& s) override {
    scans.emplace_back(std::move(g), s);
  }
  void OnObjectResult(ObjectResult r) override { objects.push_back(std::move(r)); }
};

Connection connectionTo(const RedisServer& s, std::string password = "", std::string user = "") {
  Connection c;
  c.DatabaseType = "redis";
  c.Hostname = "127.0.0.1";
  c.Port = std::to_string(s.port());
  c.Password = std::move(password);
  c.Username = std::move(user);
  return c;
}

// Flattens the groups into prefix → keys in the order given; a null List gives an empty map, and
// groups sharing a prefix merge.
std::map<std::string, std::vector<std::string>> groupMap(const List<DbKeyGroup>& groups) {
  std::map<std::string, std::vector<std::string>> out;
  if (!groups) return out;
  for (const auto& g : *groups) {
    for (const auto& k : *g.Keys) out[g.Prefix].push_back(k.Key);
  }
  return out;
}

class RedisAdapterTest : public ::testing::Test {
 protected:
  // With TALU_REQUIRE_SERVERS set to any value, a missing redis-server fails the test instead of
  // skipping it.
  void SetUp() override {
    if (!std::filesystem::exists(kRedisServer)) {
      if (std::getenv("TALU_REQUIRE_SERVERS")) FAIL() << "redis-server is not installed";
      GTEST_SKIP() << "redis-server is not installed";
    }
    server = std::make_unique<RedisServer>();
    ASSERT_TRUE(server->ready()) << "redis-server did not start";
  }
  void TearDown() override {
    // Closes the pool while the server still runs. The fixture's members are then destroyed
    // adapter first, server last.
    if (adapter) (void)adapter->CloseConnection();
  }
  void connect(std::string password = "", std::string user = "") {
    adapter = std::make_unique<RedisAdapter>();
    auto ok = adapter->Connect({}, connectionTo(*server, std::move(password), std::move(user)));
    ASSERT_TRUE(ok.has_value()) << ok.error().Message();
  }
  ObjectResult object(const std::string& key) {
    Recorder r;
    adapter->GetObject({}, key, r, "s", "q");
    // Exactly one callback is expected. A default ObjectResult is returned when none came, so the
    // test can go on checking fields.
    EXPECT_EQ(r.objects.size(), 1u);
    return r.objects.empty() ? ObjectResult{} : r.objects[0];
  }

  std::unique_ptr<RedisServer> server;
  std::unique_ptr<RedisAdapter> adapter;
};

// Only the first colon splits a key. A key without one goes to "ungrouped", a leading colon gives
// the prefix "", and a real prefix "ungrouped" merges with the colon-less keys.
TEST(RedisKeyGroups, GroupByTextBeforeTheFirstColon) {
  struct Case {
    std::vector<std::string> keys;
    std::map<std::string, std::vector<std::string>> want;
  } cases[] = {
      {{"user:1", "user:2", "session"},
       {{"user", {"user:1", "user:2"}}, {"ungrouped", {"session"}}}},
      {{"a:b:c"}, {{"a", {"a:b:c"}}}},
      {{":x"}, {{"", {":x"}}}},
      {{"k", "ungrouped:x"}, {{"ungrouped", {"k", "ungrouped:x"}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(groupMap(redis::GroupKeys(c.keys)), c.want);
}

// The cases show a long decimal shortened, an exponent written out in full, and infinities and
// negatives kept as text.
TEST(RedisKeyGroups, ScoresInShortestDecimalFormWithoutExponent) {
  std::pair<const char*, const char*> cases[] = {{"1", "1"},
                                                 {"2.5", "2.5"},
                                                 {"0.10000000000000001", "0.1"},
                                                 {"1e+20", "100000000000000000000"},
                                                 {"inf", "inf"},
                                                 {"-inf", "-inf"},
                                                 {"-3", "-3"}};
  for (auto [in, want] : cases) EXPECT_EQ(redis::ScoreText(in), want) << in;
}

TEST_F(RedisAdapterTest, ServerInfoGroupsTheKeys) {
  for (const char* k : {"user:1", "user:2", "session", ":x", "a:b:c", "ungrouped:x"}) {
    server->Run({"SET", k, "v"});
  }
  connect();
  Recorder r;
  adapter->GetServerInfo({}, r, "s", "m", true);
  ASSERT_EQ(r.infos.size(), 1u);
  const auto& info = r.infos[0];
  ASSERT_TRUE(info.Success) << info.ErrorMessage;
  ASSERT_EQ(info.Databases->size(), 1u);
  const auto& db = info.Databases->at(0);
  EXPECT_EQ(db.Id, "0");
  EXPECT_EQ(db.Name, "0");
  EXPECT_TRUE(db.Tables->empty());
  auto groups = groupMap(db.KeyGroups);
  // SCAN gives no fixed order, so the keys are sorted within each group before comparing.
  for (auto& [_, keys] : groups) std::sort(keys.begin(), keys.end());
  EXPECT_EQ(groups, (std::map<std::string, std::vector<std::string>>{
                        {"user", {"user:1", "user:2"}},
                        {"ungrouped", {"session", "ungrouped:x"}},
                        {"", {":x"}},
                        {"a", {"a:b:c"}}}));
  EXPECT_EQ(info.ExtendedParams->at("Version").as_string(), "");
  EXPECT_FALSE(info.ExtendedParams->at("KeysTruncated").as_bool());
}

// DEBUG POPULATE creates 20000 keys on the server. The rescan lists 9999 of them across all groups
// with Truncated set, and GetServerInfo carries the same flag in KeysTruncated.
TEST_F(RedisAdapterTest, TwentyThousandKeysListExactly9999AndSayTheyWereCut) {
  ASSERT_EQ(server->Run({"DEBUG", "POPULATE", "20000", "k"}), "OK");
  connect();
  Recorder r;
  adapter->RescanKeys({}, r, "s", "q");
  ASSERT_EQ(r.scans.size(), 1u);
  EXPECT_TRUE(r.scans[0].second.Success);
  EXPECT_TRUE(r.scans[0].second.Truncated);
  size_t n = 0;
  for (const auto& g : *r.scans[0].first) n += g.Keys->size();
  EXPECT_EQ(n, 9999u);

  Recorder info;
  adapter->GetServerInfo({}, info, "s", "m", true);
  ASSERT_EQ(info.infos.size(), 1u);
  EXPECT_TRUE(info.infos[0].ExtendedParams->at("KeysTruncated").as_bool());
}

// 9999 keys are all listed; only the count is checked here.
TEST_F(RedisAdapterTest, ExactlyTheLimitIsNotCut) {
  ASSERT_EQ(server->Run({"DEBUG", "POPULATE", "9999", "k"}), "OK");
  connect();
  Recorder r;
  adapter->RescanKeys({}, r, "s", "q");
  ASSERT_EQ(r.scans.size(), 1u);
  size_t n = 0;
  for (const auto& g : *r.scans[0].first) n += g.Keys->size();
  EXPECT_EQ(n, 9999u);
}

// One key of each type the adapter reads. The list keeps its order and duplicates, the hash's
// fields are all returned, and the sorted set's scores come back as text in the same forms
// ScoreText produces.
TEST_F(RedisAdapterTest, ObjectsOfEveryType) {
  server->Run({"SET", "s", "hello"});
  server->Run({"RPUSH", "l", "b", "a", "b"});
  server->Run({"SADD", "set", "x"});
  server->Run({"HSET", "h", "f1", "1", "f2", "2", "f3", "3"});
  server->Run({"ZADD", "z", "0.1", "a", "2.5", "b", "1e20", "c", "inf", "d"});
  connect();

  auto s = object("s");
  EXPECT_TRUE(s.Success);
  EXPECT_EQ(s.ObjectType, "string");
  EXPECT_EQ(s.StringValue, "hello");
  EXPECT_GT(s.ObjectSize, 0);
  EXPECT_EQ(s.ObjectTTL, 0);

  auto l = object("l");
  EXPECT_EQ(l.ObjectType, "list");
  EXPECT_EQ(*l.ListValue, (std::vector<std::string>{"b", "a", "b"}));

  auto set = object("set");
  EXPECT_EQ(set.ObjectType, "set");
  EXPECT_EQ(*set.SetValue, std::vector<std::string>{"x"});

  auto h = object("h");
  EXPECT_EQ(h.ObjectType, "hash");
  EXPECT_EQ(h.HashValue->size(), 3u);
  EXPECT_EQ(h.HashValue->at("f2"), "2");

  auto z = object("z");
  EXPECT_EQ(z.ObjectType, "sortedset");
  EXPECT_EQ(*z.SortedSetValue,
            (std::map<std::string, std::string>{
                {"a", "0.1"}, {"b", "2.5"}, {"c", "100000000000000000000"}, {"d", "inf"}}));
}

// PX sets the expiry in milliseconds. Both keys are read well within half a second, so PTTL still
// exceeds 90000 and both are cut to 90.
TEST_F(RedisAdapterTest, TimeToLiveIsCutToWholeSeconds) {
  server->Run({"SET", "k", "v", "PX", "90500"});
  server->Run({"SET", "k2", "v", "PX", "90950"});
  connect();
  EXPECT_EQ(object("k").ObjectTTL, 90);
  // The server's TTL would round this one up to 91.
  EXPECT_EQ(object("k2").ObjectTTL, 90);
}

// A missing key fails with the unknown-type message. Size and TTL are 0, and the key and query id
// are still filled in.
TEST_F(RedisAdapterTest, MissingKeyIsAnUnknownType) {
  connect();
  auto r = object("nothing-here");
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorMessage, "Unknown key type");
  EXPECT_EQ(r.ObjectSize, 0);
  EXPECT_EQ(r.ObjectTTL, 0);
  EXPECT_EQ(r.Key, "nothing-here");
  EXPECT_EQ(r.QueryId, "q");
}

TEST_F(RedisAdapterTest, KeysWithPercentSpacesColonsAndBinaryBytes) {
  // The second key is seven bytes, including a NUL and 0xff, so it is built with an explicit
  // length.
  const std::string keys[] = {"odd:%s %d key", std::string("bin:\x00\xff%b", 7)};
  for (const auto& k : keys) server->Run({"SET", k, "value of " + k});
  connect();
  for (const auto& k : keys) {
    auto r = object(k);
    EXPECT_TRUE(r.Success) << r.ErrorMessage;
    EXPECT_EQ(r.StringValue, "value of " + k);
  }
  Recorder scan;
  adapter->RescanKeys({}, scan, "s", "q");
  auto groups = groupMap(scan.scans.at(0).first);
  EXPECT_EQ(groups["odd"], std::vector<std::string>{keys[0]});
  EXPECT_EQ(groups["bin"], std::vector<std::string>{keys[1]});
}

// The user "default" with the right password connects, and an empty or wrong password fails once
// requirepass is set. A failed connect's error must never contain the password.
TEST_F(RedisAdapterTest, Passwords) {
  // No password on the server: connecting without one sends no AUTH and works; one given is
  // refused by the server.
  connect();
  RedisAdapter withPassword;
  EXPECT_FALSE(withPassword.Connect({}, connectionTo(*server, "secret")).has_value());
  (void)withPassword.CloseConnection();

  ASSERT_EQ(server->Run({"CONFIG", "SET", "requirepass", "s3cr%t pass"}), "OK");
  struct Case {
    std::string user, password;
    bool ok;
  } cases[] = {
      {"", "s3cr%t pass", true},
      {"default", "s3cr%t pass", true},
      {"", "wrong", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    RedisAdapter a;
    auto ok = a.Connect({}, connectionTo(*server, c.password, c.user));
    EXPECT_EQ(ok.has_value(), c.ok) << c.user << "/" << c.password;
    if (ok) {
      Recorder r;
      a.GetServerInfo({}, r, "s", "m", true);
      EXPECT_TRUE(r.infos.at(0).Success);
    } else {
      EXPECT_EQ(ok.error().Message().find(c.password.empty() ? "\x01" : c.password),
                std::string::npos)
          << "the password appears in the error";
    }
    (void)a.CloseConnection();
  }
}

// Calls ReadValue directly on a lease to force a mismatch. A list read as "hash" fails with the
// server's WRONGTYPE text, and "stream" gets the unknown-type message.
TEST_F(RedisAdapterTest, ValueReadOfTheWrongTypeIsAFailureWithTheServersText) {
  // A key that changed its type between TYPE and the value command: the value command answers
  // WRONGTYPE, which is reported instead of an empty value.
  server->Run({"RPUSH", "k", "x"});
  redis::RedisEndpoint endpoint;
  endpoint.host = "127.0.0.1";
  endpoint.port = server->port();
  auto pool = std::make_shared<redis::RedisPool>(endpoint);
  auto lease = pool->Acquire({});
  ASSERT_TRUE(lease.has_value()) << lease.error().Message();
  ObjectResult out;
  out.Key = "k";
  auto read = redis::ReadValue(*lease, "hash", out);
  ASSERT_FALSE(read.has_value());
  EXPECT_NE(read.error().Message().find("WRONGTYPE"), std::string::npos) << read.error().Message();
  auto stream = redis::ReadValue(*lease, "stream", out);
  ASSERT_FALSE(stream.has_value());
  EXPECT_EQ(stream.error().Message(), "Unknown key type");
}

// DEBUG SLEEP blocks the server for 5 s, so the scan queues behind it. Killing the server at about
// 300 ms must end the scan with an error, and the GetServerInfo that follows must fail too, each
// with a message.
TEST_F(RedisAdapterTest, ServerKilledDuringAScanIsAnError) {
  ASSERT_EQ(server->Run({"DEBUG", "POPULATE", "5000", "k"}), "OK");
  connect();
  // Block the server, start a scan behind it, then kill the server.
  std::thread sleeper([&] { server->Run({"DEBUG", "SLEEP", "5"}); });
  std::this_thread::sleep_for(100ms);
  Recorder scan, info;
  std::thread scanner([&] {
    adapter->RescanKeys({}, scan, "s", "q");
    adapter->GetServerInfo({}, info, "s", "m", true);
  });
  std::this_thread::sleep_for(200ms);
  server->Kill();
  scanner.join();
  sleeper.join();
  ASSERT_EQ(scan.scans.size(), 1u);
  EXPECT_FALSE(scan.scans[0].second.Success);
  EXPECT_FALSE(scan.scans[0].second.ErrorMessage.empty());
  ASSERT_EQ(info.infos.size(), 1u);
  EXPECT_FALSE(info.infos[0].Success);
  EXPECT_FALSE(info.infos[0].ErrorMessage.empty());
}

// The read is stuck behind a 3 s DEBUG SLEEP when CloseConnection runs at about 300 ms. It must
// still deliver exactly one failed result. The adapter is destroyed before the sleeper, whose own
// connection returns when the server wakes.
TEST_F(RedisAdapterTest, ClosingDuringASlowReadEndsTheReadWithoutACrash) {
  server->Run({"SET", "k", "v"});
  connect();
  std::thread sleeper([&] { server->Run({"DEBUG", "SLEEP", "3"}); });
  std::this_thread::sleep_for(100ms);
  Recorder r;
  auto start = std::chrono::steady_clock::now();
  std::thread reader([&] { adapter->GetObject({}, "k", r, "s", "q"); });
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(adapter->CloseConnection().has_value());
  reader.join();
  auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(r.objects.size(), 1u);
  EXPECT_FALSE(r.objects[0].Success);
  // The read ended because of the close, not because the server woke up.
  EXPECT_LT(waited, 2500ms);
  adapter.reset();
  sleeper.join();
}

// Requesting a stop on the token ends the blocked GetObject with a failure. After the server
// wakes, a new request on the same adapter succeeds.
TEST_F(RedisAdapterTest, CancelledRequestEndsItsRead) {
  server->Run({"SET", "k", "v"});
  connect();
  std::thread sleeper([&] { server->Run({"DEBUG", "SLEEP", "2"}); });
  std::this_thread::sleep_for(100ms);
  std::stop_source stop;
  Recorder r;
  std::thread reader([&] { adapter->GetObject(stop.get_token(), "k", r, "s", "q"); });
  std::this_thread::sleep_for(200ms);
  stop.request_stop();
  reader.join();
  ASSERT_EQ(r.objects.size(), 1u);
  EXPECT_FALSE(r.objects[0].Success);
  sleeper.join();
  // The adapter keeps working for the next request.
  EXPECT_TRUE(object("k").Success);
}

// The socket listens with a backlog of 4 but never accepts. The kernel still completes the
// handshake, so only the 300 ms timeouts make Connect fail quickly.
TEST_F(RedisAdapterTest, BlackHoledServerTimesOut) {
  // A listening socket that never answers: connect succeeds, the PING reply never comes.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(s, 4), 0);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  RedisAdapterOptions options;
  options.connectTimeout = 300ms;
  options.commandTimeout = 300ms;
  RedisAdapter hole(options);
  Connection c;
  c.Hostname = "127.0.0.1";
  c.Port = std::to_string(ntohs(a.sin_port));
  EXPECT_FALSE(hole.Connect({}, c).has_value());
  (void)hole.CloseConnection();
  ::close(s);
}

// Eight threads each send 20 requests on one adapter: odd ones read the hash, even ones rescan.
// The recorders are sized before any thread starts, so the references each thread holds stay
// valid.
TEST_F(RedisAdapterTest, ConcurrentRequestsOfOneSession) {
  server->Run({"HSET", "h", "a", "1", "b", "2"});
  server->Run({"DEBUG", "POPULATE", "3000", "k"});
  connect();
  std::vector<std::thread> threads;
  std::vector<Recorder> recorders(8);
  for (size_t i = 0; i < recorders.size(); ++i) {
    threads.emplace_back([&, i] {
      for (int n = 0; n < 20; ++n) {
        if (i % 2) {
          adapter->GetObject({}, "h", recorders[i], "s", "q");
        } else {
          adapter->RescanKeys({}, recorders[i], "s", "q");
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < recorders.size(); ++i) {
    for (const auto& o : recorders[i].objects) EXPECT_EQ(o.HashValue->size(), 2u);
    for (const auto& [groups, status] : recorders[i].scans) EXPECT_TRUE(status.Success);
  }
}

// RunQuery must never call its handler, and both SQL-text operations return an empty text as
// success.
TEST_F(RedisAdapterTest, SqlOperationsDoNothing) {
  connect();
  Recorder r;
  Query q;
  q.Content = "GET k";
  struct Never : QueryResultHandler {
    int calls = 0;
    void OnQueryResult(const std::string&, QueryResult) override { ++calls; }
  } never;
  adapter->RunQuery(q, never);
  EXPECT_EQ(never.calls, 0);
  EXPECT_EQ(adapter->GetSaveTableChangesSQL({}, "t", {}, {}, {}, {}).value(), "");
  EXPECT_EQ(adapter->ShowNewRecordsSQL({}, "t", {}, {}).value(), "");
}

// The factory's "redis" adapter implements NoSQLAdapter, and CloseConnection before any Connect
// still returns Ok.
TEST(RedisAdapterFactory, RedisIsAKeyScanningAdapter) {
  auto a = NewAdapter("redis");
  ASSERT_TRUE(a.has_value());
  EXPECT_NE(dynamic_cast<NoSQLAdapter*>(a->get()), nullptr);
  // Never connected: closing is fine, requests answer nothing.
  EXPECT_TRUE((*a)->CloseConnection().has_value());
}

}  // namespace
}  // namespace talu
