// Helpers of the fault tests: the executable in its server mode on a port of its own, what the
// kernel says about a process, and deterministic mutations of well-formed client messages.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "shell/ws_test_client.h"
#include "tests/e2e/harness.h"

namespace talu::faults {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell::ws_test::TestPage;

// A port that was free a moment ago.
inline int FreePort() {
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::acceptor a(
      ioc, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();
}

// One field of /proc/<pid>/status ("VmHWM", "Threads", ...) as a number (kB for sizes); -1
// when the process is gone.
inline long ProcStatus(int pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// Running and not a zombie.
inline bool Alive(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("State:", 0) == 0) return line.find('Z') == std::string::npos;
  return false;
}

// `talu server` on a free loopback port with a fresh data directory, ended by SIGTERM.
class ServerProcess {
 public:
  explicit ServerProcess(std::vector<std::string> env = {}) {
    dataDir_ = fs::temp_directory_path() /
               ("talu-faults-" + std::to_string(::getpid()) + "-" + std::to_string(++counter_));
    fs::remove_all(dataDir_);
    fs::create_directories(dataDir_);
    port_ = FreePort();
    pid_ = ::fork();
    if (pid_ == 0) {
      int err = ::open((dataDir_ / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(err, 2);
      for (auto& e : env) ::putenv(e.data());
      std::string bin = e2e::TaluBinary(), port = std::to_string(port_);
      ::setenv("HOME", dataDir_.c_str(), 1);
      ::execl(bin.c_str(), "talu", "-data-dir", dataDir_.c_str(), "-log-dir", "tty", "server",
              "-bind", "127.0.0.1", "-port", port.c_str(), nullptr);
      ::_exit(127);
    }
    // Up once a page can connect.
    for (int i = 0; i < 600; ++i) {
      TestPage probe;
      if (probe.Connect(port_)) break;
      std::this_thread::sleep_for(50ms);
    }
  }
  ~ServerProcess() {
    if (pid_ > 0 && Stop(10s) != 0) ADD_FAILURE() << "server did not end cleanly:\n" << Stderr();
    std::error_code ignored;
    fs::remove_all(dataDir_, ignored);
  }
  // Ends the server with SIGTERM; its exit status (-1 when it had to be killed).
  int Stop(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return status_;
    ::kill(pid_, SIGTERM);
    int st = 0;
    auto end = std::chrono::steady_clock::now() + limit;
    while (::waitpid(pid_, &st, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &st, 0);
        pid_ = -1;
        return status_ = -1;
      }
      std::this_thread::sleep_for(20ms);
    }
    pid_ = -1;
    return status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  std::string Stderr() const {
    std::ifstream in(dataDir_ / "stderr.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  int Port() const { return port_; }
  int Pid() const { return pid_; }
  const fs::path& DataDir() const { return dataDir_; }

 private:
  static inline int counter_ = 0;
  fs::path dataDir_;
  int port_ = 0;
  int pid_ = -1;
  int status_ = -1;
};

// Sends `type` with `fields` on `page` and returns the reply to it; an empty object when the
// page fails first.
inline boost::json::object Request(TestPage& page, const std::string& id, const std::string& type,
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

// Well-formed messages whose effects stay inside the data directory: they are what the
// mutations start from.
inline std::vector<std::string> WellFormedMessages(const std::string& sqliteFile) {
  using boost::json::array;
  using boost::json::object;
  const std::string s = "3f1c2a4e-0000-4000-8000-000000000001";
  object conn{{"id", ""},       {"database_type", "sqlite"},      {"name", "flood"},
              {"dsn", ""},      {"initial_database", sqliteFile}, {"port", "0"},
              {"color", "red"}, {"enable_ssh_tunnelling", false}};
  std::vector<object> msgs = {
      {{"type", "CSHandShakeMsg"}},
      {{"type", "CSGetUserConfigMsg"}},
      {{"type", "CSGetConnectionsMsg"}},
      {{"type", "CSSaveConnectionMsg"}, {"connection", conn}, {"connectAfterSave", false}},
      {{"type", "CSGetSessionsMsg"}},
      {{"type", "CSRunQueryMsg"}, {"sessionId", s}, {"query", "SELECT 1"}},
      {{"type", "CSCancelQueryMsg"}, {"sessionId", s}, {"queryId", "q"}},
      {{"type", "CSGetTableDataMsg"},
       {"sessionId", s},
       {"tableName", "t"},
       {"offset", 0},
       {"limit", 100},
       {"sortInfo", object{{"hasSortInfo", true}, {"columnName", "a"}, {"sortOrder", "asc"}}}},
      {{"type", "CSGetTableSchemaMsg"}, {"sessionId", s}, {"tableName", "t"}},
      {{"type", "CSGetObjectMsg"}, {"sessionId", s}, {"key", "k"}},
      {{"type", "CSFormatSQL"}, {"sql", "select a,b from t where x=1 order by 2"}},
      {{"type", "CSGetQueryBoundaries"}, {"sql", "select 1; select 'a;b'; begin; commit;"}},
      {{"type", "CSGetSQLHistoryOfConnectionMsg"}, {"connectionId", "c"}},
      {{"type", "CSToggleHistoryItemStarMsg"}, {"connectionId", "c"}, {"historyItemId", "h"}},
      {{"type", "CSSearchSQLHistoryMsg"},
       {"connectionId", "c"},
       {"search", "select"},
       {"starredOnly", true},
       {"limit", -5}},
      {{"type", "CSGetHistoryItemTextMsg"}, {"connectionId", "c"}, {"historyItemId", "../h"}},
      {{"type", "CSCloseSessionMsg"}, {"sessionId", s}},
      {{"type", "CSGetServerInfoMsg"}, {"sessionId", s}},
      {{"type", "CSSaveResourceGroupsMsg"},
       {"resourceGroups", array{object{{"id", "g"}, {"name", "G"}, {"parentId", ""}}}}},
      {{"type", "CSGetSchemaChangeSQLPreviewMsg"},
       {"sessionId", s},
       {"tableName", "t"},
       {"schema", object{{"columns", array{object{{"id", "1"}, {"name", "a"}, {"type", "INT"}}}}}},
       {"newSchema", object{{"columns", array{}}}}},
  };
  std::vector<std::string> out;
  int i = 0;
  for (auto& m : msgs) {
    m["messageId"] = "flood-" + std::to_string(i++);
    out.push_back(boost::json::serialize(m));
  }
  return out;
}

// The n-th mutation of a well-formed message: flipped and inserted bytes, cuts, values of the
// wrong kind, invalid UTF-8, deep nesting, huge numbers and texts, unknown and missing types.
inline std::string Mutate(const std::vector<std::string>& base, int n, std::mt19937& rng) {
  std::string m = base[rng() % base.size()];
  auto pick = [&](size_t k) { return k == 0 ? size_t{0} : rng() % k; };
  switch (n % 10) {
    case 0:  // flipped bytes
      for (int i = 0; i < 1 + int(rng() % 8); ++i) m[pick(m.size())] ^= char(1 << (rng() % 8));
      break;
    case 1:  // cut short
      m.resize(pick(m.size()));
      break;
    case 2: {  // a value of the wrong kind
      static const char* kValues[] = {"null",      "[]",        "{}",   "-1",
                                      "1e308",     "true",      "\"\"", "18446744073709551616",
                                      "[[[[1]]]]", "{\"a\":{}}"};
      auto colon = m.find(':', pick(m.size()));
      if (colon == std::string::npos) break;
      auto end = m.find_first_of(",}", colon);
      if (end == std::string::npos) break;
      m.replace(colon + 1, end - colon - 1, kValues[rng() % std::size(kValues)]);
      break;
    }
    case 3:  // invalid UTF-8 inside a text
      m.insert(m.find('"') + 1, std::string("\xff\xfe\xc0\x80\xed\xa0\x80", 1 + rng() % 7));
      break;
    case 4:  // deep nesting
      m = "{\"type\":\"CSFormatSQL\",\"sql\":" + std::string(5000, '[') + std::string(5000, ']') +
          "}";
      break;
    case 5:  // a huge text in a field
      m = "{\"type\":\"CSFormatSQL\",\"messageId\":\"big\",\"sql\":\"" + std::string(1 << 20, 'x') +
          "\"}";
      break;
    case 6:  // unknown or missing type
      m = n % 20 == 6 ? R"({"type":"CSNoSuchMsg","messageId":"x"})" : R"({"messageId":"x"})";
      break;
    case 7: {  // not an object
      static const char* kNotObjects[] = {"[]", "null", "42", "\"CSHandShakeMsg\"", ""};
      m = kNotObjects[rng() % std::size(kNotObjects)];
      break;
    }
    case 8:  // random bytes
      m.assign(1 + pick(256), '\0');
      for (auto& c : m) c = char(rng());
      break;
    default:  // bytes inserted
      for (int i = 0; i < 1 + int(rng() % 4); ++i) m.insert(pick(m.size()), 1, char(rng()));
  }
  return m;
}

}  // namespace talu::faults
