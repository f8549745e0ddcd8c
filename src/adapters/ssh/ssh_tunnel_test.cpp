// SshTunnel against the test sshd: every way of authenticating, host keys in our file and the
// user's, and a tunnel whose SSH server goes away. The tunnel's target is the sshd itself, whose
// greeting shows that bytes flow through the channel.
#include "adapters/ssh/ssh_tunnel.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "adapters/ssh/known_hosts.h"

// Handed to posix_spawn so that the private sshd inherits this process's environment.
extern char** environ;

namespace talu::ssh {
namespace {

namespace fs = std::filesystem;

// Gives an empty string for an unset variable, so callers test `.empty()` instead of checking for
// null.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Without TALU_TEST_SSH_KEYS the test is skipped, unless TALU_REQUIRE_SERVERS is "1". In that case
// FAIL() ends the test as failed, so the skip is never reached.
#define TALU_SSHD_OR_SKIP()                                                      \
  if (env("TALU_TEST_SSH_KEYS").empty()) {                                       \
    if (env("TALU_REQUIRE_SERVERS") == "1") FAIL() << "TALU_TEST_SSH_* not set"; \
    GTEST_SKIP() << "no SSH test server (run under with-test-services.sh)";      \
  }

// Reads the whole file into one string. Tests compare it before and after a tunnel opens, or
// search it for a key blob.
std::string readFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// mkdtemp replaces the XXXXXX with a unique suffix and creates the folder. The destructor removes
// it with everything inside, so each case starts with no known-hosts files at all.
struct TempDir {
  TempDir() {
    char tmpl[] = "/tmp/talu-ssh-test-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
  fs::path path;
};

// Path of a named test key inside the folder given by TALU_TEST_SSH_KEYS.
std::string key(const char* name) {
  return env("TALU_TEST_SSH_KEYS") + "/" + name;
}

// Options for the test sshd as root with no method at all; tests add one.
SshTunnelOptions base(const TempDir& dir, const std::string& port = env("TALU_TEST_SSH_PORT")) {
  // Both known-hosts paths point into the temporary folder and start absent. The target port is
  // the sshd's own port, so a working tunnel delivers the sshd's greeting. The default `port`
  // argument is read from the environment at each call.
  SshTunnelOptions o;
  o.host = env("TALU_TEST_SSH_HOST");
  o.port = port;
  o.user = env("TALU_TEST_SSH_USER");
  o.knownHostsFile = (dir.path / "known_hosts").string();
  o.userKnownHostsFile = (dir.path / "user_known_hosts").string();
  o.targetHost = "127.0.0.1";
  o.targetPort = std::stoi(port);
  o.socketName = "test.sock";
  return o;
}

// The first bytes the target sends through the tunnel's endpoint.
std::string greeting(const SshTunnel& t, TunnelEndpoint kind) {
  // Connects as a database client would. A connect that fails returns "connect failed", which is
  // how a refusing endpoint is detected.
  int fd = -1;
  if (kind == TunnelEndpoint::kUnixSocket) {
    fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", t.SocketPath().c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      return "connect failed";
    }
  } else {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(t.LocalPort()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      return "connect failed";
    }
  }
  // A 10-second receive time-out keeps a stalled tunnel from hanging the test.
  timeval tv{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char buf[8] = {};
  // MSG_WAITALL waits for all 8 bytes, the length of "SSH-2.0-", unless the peer closes or the
  // time-out expires first. A result of zero or less reads as "closed".
  ssize_t n = recv(fd, buf, sizeof buf, MSG_WAITALL);
  close(fd);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("closed");
}

// Each case sets only the fields it names. Every other method stays empty, which tells the tunnel
// not to try it.
TEST(SshTunnelAuth, EachMethodInOpenSshOrder) {
  TALU_SSHD_OR_SKIP();
  const std::string phrase = env("TALU_TEST_SSH_PASS_PHRASE");
  const std::string password = env("TALU_TEST_SSH_PASSWORD");
  struct Case {
    const char* name;
    std::string user, keyFile, passPhrase, password;
    bool agent;
    std::string port;
    // Every listed text must appear somewhere in the error message. Their order is not checked.
    std::vector<std::string> expected;  // empty: success; otherwise texts of the error
  } cases[] = {
      {"encrypted ed25519 and its pass phrase",
       "",
       key("encrypted_ed25519"),
       phrase,
       "",
       false,
       "",
       {}},
      {"encrypted ed25519, wrong pass phrase",
       "",
       key("encrypted_ed25519"),
       "wrong phrase",
       "",
       false,
       "",
       {"the pass phrase does not decrypt the key", "agent: no agent"}},
      {"encrypted ed25519, no pass phrase",
       "",
       key("encrypted_ed25519"),
       "",
       "",
       false,
       "",
       {"encrypted and no pass phrase"}},
      {"RSA key in PEM form", "", key("rsa_pem"), "", "", false, "", {}},
      {"encrypted RSA PEM key", "", key("rsa_pem_encrypted"), phrase, "", false, "", {}},
      {"key of the agent", "", "", "", "", true, "", {}},
      {"the agent first, then a key file",
       "",
       key("encrypted_ed25519"),
       "wrong phrase",
       "",
       true,
       "",
       {}},
      {"password", env("TALU_TEST_SSH_PASSWORD_USER"), "", "", password, false, "", {}},
      {"wrong password",
       env("TALU_TEST_SSH_PASSWORD_USER"),
       "",
       "",
       "not it",
       false,
       "",
       {"password: the server refused the password", "The server accepts: publickey, password"}},
      {"a key that fails, then the password",
       env("TALU_TEST_SSH_PASSWORD_USER"),
       key("encrypted_ed25519"),
       "wrong phrase",
       password,
       false,
       "",
       {}},
      {"keyboard-interactive",
       env("TALU_TEST_SSH_PASSWORD_USER"),
       "",
       "",
       password,
       false,
       env("TALU_TEST_SSH_KBDINT_PORT"),
       {}},
      {"absent key file",
       "",
       key("absent"),
       "",
       "",
       false,
       "",
       {"private key file", "cannot be read"}},
      {"nothing to offer", "", "", "", "", false, "", {"no private key file and no password"}},
  };
  // A fresh folder per case, so a host key recorded by an earlier case cannot affect the next one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Only the keyboard-interactive case uses its own sshd port. Through base, the target follows
    // that same port.
    auto o = base(dir, c.port.empty() ? env("TALU_TEST_SSH_PORT") : c.port);
    if (!c.user.empty()) o.user = c.user;
    o.privateKeyFile = c.keyFile;
    o.passPhrase = c.passPhrase;
    o.password = c.password;
    // The agent socket is set only for agent cases. Otherwise it stays empty, which is why a
    // failing key case expects "agent: no agent".
    if (c.agent) o.agentSocket = env("TALU_TEST_SSH_AGENT_SOCK");
    auto t = SshTunnel::Open(o);
    if (c.expected.empty()) {
      ASSERT_TRUE(t.has_value()) << t.error().Message();
      // Success is proven by bytes from the target arriving through the Unix socket endpoint, not
      // just by Open returning.
      EXPECT_EQ(greeting(**t, TunnelEndpoint::kUnixSocket), "SSH-2.0-");
      continue;
    }
    ASSERT_FALSE(t.has_value());
    const std::string& m = t.error().Message();
    EXPECT_TRUE(m.starts_with("SSH authentication as ")) << m;
    // Besides the expected texts, neither the pass phrase nor the password may appear in the
    // error. The check is skipped for empty ones, since an empty string is found everywhere.
    for (const auto& e : c.expected) EXPECT_NE(m.find(e), std::string::npos) << m;
    // No secret in the error.
    for (const auto& secret : {c.passPhrase, c.password}) {
      if (!secret.empty()) EXPECT_EQ(m.find(secret), std::string::npos) << m;
    }
  }
}

TEST(SshTunnelHostKeys, UsersKnownHostsIsReadNeverWritten) {
  TALU_SSHD_OR_SKIP();
  std::istringstream hostKey(readFile(env("TALU_TEST_SSH_HOST_KEY")));
  std::string type, base64;
  // The host key file's first two whitespace-separated fields are the key type and its base64
  // blob.
  hostKey >> type >> base64;
  TempDir dir;
  auto o = base(dir);
  o.privateKeyFile = env("TALU_TEST_SSH_KEY");
  std::string name = KnownHostName(o.host, o.port);
  for (bool hashed : {false, true}) {
    SCOPED_TRACE(hashed ? "hashed" : "plain");
    std::string line = name + " " + type + " " + base64 + "\n";
    { std::ofstream(o.userKnownHostsFile) << line; }
    if (hashed) {
      // `ssh-keygen -H` replaces host names with hashed "|1|" entries. This checks that the tunnel
      // matches hashed names as well as plain ones.
      std::string cmd = "ssh-keygen -q -H -f '" + o.userKnownHostsFile + "' >/dev/null 2>&1";
      ASSERT_EQ(std::system(cmd.c_str()), 0);
      ASSERT_TRUE(readFile(o.userKnownHostsFile).starts_with("|1|"));
    }
    std::string before = readFile(o.userKnownHostsFile);
    auto t = SshTunnel::Open(o);
    ASSERT_TRUE(t.has_value()) << t.error().Message();
    // Our file never comes into being, because a host trusted by the user's file is not written
    // into ours.
    EXPECT_FALSE(fs::exists(o.knownHostsFile));  // a trusted host is not recorded again
    EXPECT_EQ(readFile(o.userKnownHostsFile), before);
  }
  // Unknown to both files: accepted and recorded in ours only.
  fs::remove(o.userKnownHostsFile);
  // With both files absent the host is new: Open succeeds and writes its blob into our file.
  ASSERT_TRUE(SshTunnel::Open(o).has_value());
  EXPECT_NE(readFile(o.knownHostsFile).find(base64), std::string::npos);
  EXPECT_FALSE(fs::exists(o.userKnownHostsFile));
}

TEST(SshTunnelHostKeys, ChangedKeyIsRefusedWithBothFingerprintsAndTheLine) {
  TALU_SSHD_OR_SKIP();
  std::istringstream hostKey(readFile(env("TALU_TEST_SSH_HOST_KEY")));
  std::string type, base64;
  hostKey >> type >> base64;
  // Another ed25519 key: the blob of a freshly made one.
  const std::string old = "AAAAC3NzaC1lZDI1NTE5AAAAIC8fxVyU18tgrB1rJPOGmYkuITX8bE0BBnlgHX46ibpI";
  for (bool inUsersFile : {false, true}) {
    SCOPED_TRACE(inUsersFile ? "user's file" : "our file");
    TempDir dir;
    auto o = base(dir);
    o.privateKeyFile = env("TALU_TEST_SSH_KEY");
    std::string file = inUsersFile ? o.userKnownHostsFile : o.knownHostsFile;
    {
      std::ofstream(file) << "# servers\nother.example.com " << type << " " << base64 << "\n"
                          << KnownHostName(o.host, o.port) << " ssh-ed25519 " << old << "\n";
    }
    auto t = SshTunnel::Open(o);
    ASSERT_FALSE(t.has_value());
    const std::string& m = t.error().Message();
    EXPECT_TRUE(m.starts_with("SSH host key check of ")) << m;
    EXPECT_NE(m.find("host key mismatch"), std::string::npos) << m;
    EXPECT_NE(m.find(Fingerprint(base64)), std::string::npos) << m;
    EXPECT_NE(m.find(Fingerprint(old)), std::string::npos) << m;
    EXPECT_NE(m.find(file + " line 3"), std::string::npos) << m;
  }
}

TEST(SshTunnel, ConnectFailureNamesTheStep) {
  TALU_SSHD_OR_SKIP();
  TempDir dir;
  // Binding to port 0 makes the kernel pick a free port, read back with getsockname. Closing the
  // socket leaves nothing listening there.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  std::string closedPort = std::to_string(ntohs(a.sin_port));
  close(s);  // nothing listens there now
  auto o = base(dir, closedPort);
  auto t = SshTunnel::Open(o);
  ASSERT_FALSE(t.has_value());
  EXPECT_TRUE(t.error().Message().starts_with("SSH connect to 127.0.0.1:" + closedPort))
      << t.error().Message();
}

// The pids whose parent is `pid`.
std::vector<pid_t> children(pid_t pid) {
  // Scans /proc for processes whose parent is `pid`. Entries without a readable stat file, such as
  // non-numeric ones, are skipped by the failed getline.
  std::vector<pid_t> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::ifstream stat(e.path() / "stat");
    std::string text;
    if (!std::getline(stat, text)) continue;
    // The command name in stat is wrapped in parentheses and may contain spaces or ")". Searching
    // from the end finds the true close, and skipping ") " leaves "state ppid ...".
    auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == pid) out.push_back(static_cast<pid_t>(std::stoi(e.path().filename().string())));
  }
  return out;
}

TEST(SshTunnel, ServerGoingAwayIsReportedAndTheEndpointRefuses) {
  TALU_SSHD_OR_SKIP();
  TempDir dir;
  // A private sshd of this test, so that killing it disturbs no other test.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  std::string port = std::to_string(ntohs(a.sin_port));
  close(s);
  // -D keeps sshd in the foreground, so the spawned pid is the listener itself. The -o options
  // override the port and pid file of the shared configuration.
  std::string portOpt = "Port=" + port, pidOpt = "PidFile=" + (dir.path / "pid").string();
  std::string config = env("TALU_TEST_SSHD_CONFIG");
  const char* argv[] = {"/usr/sbin/sshd", "-D", "-f",           config.c_str(), "-o",
                        portOpt.c_str(),  "-o", pidOpt.c_str(), nullptr};
  pid_t sshd = 0;
  ASSERT_EQ(posix_spawn(&sshd, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  auto o = base(dir, port);
  o.privateKeyFile = env("TALU_TEST_SSH_KEY");
  // The tunnel runs through the private sshd but targets the shared sshd's port, which keeps
  // answering after the private one is killed.
  o.targetPort = std::stoi(env("TALU_TEST_SSH_PORT"));
  o.endpoint = TunnelEndpoint::kLoopbackTcp;
  // A one-second keep-alive lets the tunnel notice the dead server within the polling window
  // below.
  o.keepAliveInterval = std::chrono::seconds(1);
  Result<std::unique_ptr<SshTunnel>> t = Fail("not yet");
  // `t` starts as a failure so the loop runs. It retries up to 100 times, 50 ms apart (about 5 s),
  // while the spawned sshd starts listening.
  for (int i = 0; i < 100 && !t; ++i) {  // until the sshd listens
    t = SshTunnel::Open(o);
    if (!t) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(t.has_value()) << t.error().Message();
  EXPECT_EQ(greeting(**t, TunnelEndpoint::kLoopbackTcp), "SSH-2.0-");
  EXPECT_TRUE((*t)->CheckAlive().has_value());
  // The per-connection children hold the tunnel's SSH connection, so they are killed before the
  // listener. Killing only the listener would leave the session up.
  for (pid_t child : children(sshd)) kill(child, SIGKILL);
  kill(sshd, SIGKILL);
  waitpid(sshd, nullptr, 0);
  // Polls for up to 200 × 50 ms (10 s) until CheckAlive stops returning Ok.
  for (int i = 0; i < 200 && (*t)->CheckAlive(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  auto alive = (*t)->CheckAlive();
  ASSERT_FALSE(alive.has_value());
  EXPECT_TRUE(alive.error().Message().starts_with(
      "connection lost: the SSH tunnel to 127.0.0.1:" + port + " closed"))
      << alive.error().Message();
  // After the loss the loopback endpoint refuses new connections rather than accepting and
  // stalling them.
  EXPECT_EQ(greeting(**t, TunnelEndpoint::kLoopbackTcp), "connect failed");
}

}  // namespace
}  // namespace talu::ssh
