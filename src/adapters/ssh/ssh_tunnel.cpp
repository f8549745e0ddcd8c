#include "adapters/ssh/ssh_tunnel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libssh/libssh.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <sstream>
#include <vector>

#include "adapters/ssh/known_hosts.h"
#include "core/log.h"

namespace talu::ssh {

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kHandshakeTimeoutSeconds = 10;
constexpr size_t kChunk = 64 * 1024;
// A safety net only: data that arrives on the socket wakes the pump at once.
constexpr int kIdlePollMillis = 500;
// A peer that leaves sent data unacknowledged this long ends the connection.
constexpr unsigned kTcpUserTimeoutMillis = 30000;
constexpr int kKbdintRounds = 8;

// One accepted local connection and the channel that carries it.
struct Pipe {
  int fd = -1;
  ssh_channel channel = nullptr;
  bool localEof = false;
};

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void closePipe(Pipe& p) {
  if (p.channel) {
    ssh_channel_close(p.channel);
    ssh_channel_free(p.channel);
  }
  if (p.fd >= 0) close(p.fd);
  p = Pipe{};
}

std::string address(const SshTunnelOptions& o) {
  return o.host + ":" + o.port;
}

// The server's host key against our known-hosts file and the user's.
Status checkHostKey(ssh_session s, const SshTunnelOptions& o) {
  const std::string prefix = "SSH host key check of " + address(o) + " failed: ";
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(s, &key) != SSH_OK) {
    return Fail("{}the server sent no host key: {}", prefix, ssh_get_error(s));
  }
  char* base64 = nullptr;
  HostKey offered;
  offered.type = ssh_key_type_to_char(ssh_key_type(key));
  if (ssh_pki_export_pubkey_base64(key, &base64) == SSH_OK) {
    offered.base64 = base64;
    ssh_string_free_char(base64);
  }
  ssh_key_free(key);
  std::vector<std::string> files = {o.knownHostsFile};
  if (!o.userKnownHostsFile.empty()) files.push_back(o.userKnownHostsFile);
  std::string name = KnownHostName(o.host, o.port);
  auto check = CheckHostKey(files, name, offered);
  switch (check.verdict) {
    case HostKeyVerdict::kKnown: return Ok();
    case HostKeyVerdict::kRevoked:
      return Fail("{}the key {} {} offered by {} is marked as revoked in {} line {}", prefix,
                  offered.type, Fingerprint(offered.base64), name, check.file, check.line);
    case HostKeyVerdict::kChanged:
      return Fail(
          "{}host key mismatch: {} offered the key {} {}, but {} line {} records {} {} for it. "
          "The connection was refused; if the server's key was changed on purpose, remove that "
          "line",
          prefix, name, offered.type, Fingerprint(offered.base64), check.file, check.line,
          check.recorded.type, Fingerprint(check.recorded.base64));
    case HostKeyVerdict::kUnknown: break;
  }
  if (ssh_session_update_known_hosts(s) != SSH_OK) {
    return Fail("{}cannot record the host key in {}: {}", prefix, o.knownHostsFile,
                ssh_get_error(s));
  }
  LOG_INFO("Recorded the host key {} {} of {} in {}", offered.type, Fingerprint(offered.base64),
           name, o.knownHostsFile);
  return Ok();
}

// True when the text of a private key file says that the key is encrypted.
bool keyIsEncrypted(const std::string& text) {
  if (text.find("ENCRYPTED") != std::string::npos) return true;  // PEM and PKCS#8
  const std::string begin = "-----BEGIN OPENSSH PRIVATE KEY-----";
  auto start = text.find(begin);
  if (start == std::string::npos) return false;
  auto end = text.find("-----END", start);
  std::string b64;
  for (size_t i = start + begin.size(); i < end && i < text.size(); ++i) {
    if (!std::isspace(static_cast<unsigned char>(text[i]))) b64 += text[i];
  }
  // "openssh-key-v1\0", then the cipher name as a length-prefixed string: "none" when plain.
  std::string head(b64.substr(0, 64));
  head.resize(head.size() / 4 * 4);
  std::string bytes(head.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                          reinterpret_cast<const unsigned char*>(head.data()),
                          static_cast<int>(head.size()));
  constexpr size_t kMagic = 15;
  if (n < static_cast<int>(kMagic + 8)) return false;
  return bytes.compare(kMagic + 4, 4, "none") != 0;
}

std::string authText(int rc, ssh_session s, const char* denied) {
  switch (rc) {
    case SSH_AUTH_DENIED: return denied;
    case SSH_AUTH_PARTIAL: return "accepted, but the server asks for a further method";
    default: return std::string("error: ") + ssh_get_error(s);
  }
}

// The agent's keys; `methods` is what the server accepts.
int tryAgent(ssh_session s, const SshTunnelOptions& o, int methods, std::string& why) {
  if (o.agentSocket.empty()) {
    why = "no agent (SSH_AUTH_SOCK is not set)";
    return SSH_AUTH_DENIED;
  }
  if (!(methods & SSH_AUTH_METHOD_PUBLICKEY)) {
    why = "the server does not accept keys";
    return SSH_AUTH_DENIED;
  }
  ssh_options_set(s, SSH_OPTIONS_IDENTITY_AGENT, o.agentSocket.c_str());
  int rc = ssh_userauth_agent(s, nullptr);
  why = authText(rc, s, "the server accepted none of the agent's keys");
  return rc;
}

int tryKeyFile(ssh_session s, const SshTunnelOptions& o, int methods, std::string& why) {
  std::ifstream in(o.privateKeyFile, std::ios::binary);
  if (!in) {
    why = std::string("cannot be read: ") + strerror(errno);
    return SSH_AUTH_DENIED;
  }
  std::stringstream text;
  text << in.rdbuf();
  bool encrypted = keyIsEncrypted(text.str());
  if (encrypted && o.passPhrase.empty()) {
    why = "the key is encrypted and no pass phrase was given";
    return SSH_AUTH_DENIED;
  }
  ssh_key key = nullptr;
  const char* phrase = o.passPhrase.empty() ? nullptr : o.passPhrase.c_str();
  if (ssh_pki_import_privkey_file(o.privateKeyFile.c_str(), phrase, nullptr, nullptr, &key) !=
      SSH_OK) {
    why = encrypted ? "the pass phrase does not decrypt the key"
                    : "not a private key in OpenSSH or PEM form";
    return SSH_AUTH_DENIED;
  }
  if (!(methods & SSH_AUTH_METHOD_PUBLICKEY)) {
    ssh_key_free(key);
    why = "the server does not accept keys";
    return SSH_AUTH_DENIED;
  }
  int rc = ssh_userauth_publickey(s, nullptr, key);
  ssh_key_free(key);
  why = authText(rc, s, "the server refused the key");
  return rc;
}

// "password", then "keyboard-interactive" answering every hidden prompt with the password.
int tryPassword(ssh_session s, const SshTunnelOptions& o, int methods, std::string& why) {
  bool viaPassword = methods & SSH_AUTH_METHOD_PASSWORD;
  bool viaKbdint = methods & SSH_AUTH_METHOD_INTERACTIVE;
  if (!viaPassword && !viaKbdint) {
    why = "the server accepts neither password nor keyboard-interactive logins";
    return SSH_AUTH_DENIED;
  }
  int rc = SSH_AUTH_DENIED;
  if (viaPassword) {
    rc = ssh_userauth_password(s, nullptr, o.password.c_str());
    why = authText(rc, s, "the server refused the password");
    if (rc == SSH_AUTH_SUCCESS || rc == SSH_AUTH_ERROR) return rc;
  }
  if (viaKbdint) {
    rc = ssh_userauth_kbdint(s, nullptr, nullptr);
    for (int round = 0; rc == SSH_AUTH_INFO && round < kKbdintRounds; ++round) {
      int prompts = ssh_userauth_kbdint_getnprompts(s);
      for (int i = 0; i < prompts; ++i) {
        char echo = 0;
        ssh_userauth_kbdint_getprompt(s, static_cast<unsigned>(i), &echo);
        ssh_userauth_kbdint_setanswer(s, static_cast<unsigned>(i), echo ? "" : o.password.c_str());
      }
      rc = ssh_userauth_kbdint(s, nullptr, nullptr);
    }
    std::string kbd = rc == SSH_AUTH_INFO ? std::string("the server kept asking questions")
                                          : authText(rc, s, "the server refused the password");
    why = viaPassword ? why + "; keyboard-interactive: " + kbd : "keyboard-interactive: " + kbd;
  }
  return rc;
}

std::string methodNames(int methods) {
  std::vector<std::string> names;
  if (methods & SSH_AUTH_METHOD_PUBLICKEY) names.push_back("publickey");
  if (methods & SSH_AUTH_METHOD_PASSWORD) names.push_back("password");
  if (methods & SSH_AUTH_METHOD_INTERACTIVE) names.push_back("keyboard-interactive");
  if (methods & SSH_AUTH_METHOD_HOSTBASED) names.push_back("hostbased");
  if (methods & SSH_AUTH_METHOD_GSSAPI_MIC) names.push_back("gssapi-with-mic");
  if (names.empty()) return "none";
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

Status authenticate(ssh_session s, const SshTunnelOptions& o) {
  int rc = ssh_userauth_none(s, nullptr);
  if (rc == SSH_AUTH_SUCCESS) return Ok();
  if (rc == SSH_AUTH_ERROR) {
    return Fail("SSH authentication as {} at {} failed: {}", o.user, address(o), ssh_get_error(s));
  }
  int methods = ssh_userauth_list(s, nullptr);
  std::vector<std::string> tried;
  std::string why;
  rc = tryAgent(s, o, methods, why);
  tried.push_back("agent: " + why);
  if (rc != SSH_AUTH_SUCCESS && !o.privateKeyFile.empty()) {
    rc = tryKeyFile(s, o, methods, why);
    tried.push_back("private key file " + o.privateKeyFile + ": " + why);
  }
  if (rc != SSH_AUTH_SUCCESS && !o.password.empty()) {
    rc = tryPassword(s, o, methods, why);
    tried.push_back("password: " + why);
  }
  if (rc == SSH_AUTH_SUCCESS) return Ok();
  if (o.privateKeyFile.empty() && o.password.empty()) {
    tried.push_back("no private key file and no password given");
  }
  std::string list;
  for (const auto& t : tried) list += (list.empty() ? "" : "; ") + t;
  return Fail("SSH authentication as {} at {} failed. Tried {}. The server accepts: {}", o.user,
              address(o), list, methodNames(methods));
}

void setKeepAlive(int fd) {
  int on = 1, idle = 15, interval = 5, count = 3;
  unsigned timeout = kTcpUserTimeoutMillis;
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, sizeof timeout);
}

Status handshake(ssh_session s, const SshTunnelOptions& o) {
  long timeout = kHandshakeTimeoutSeconds;
  int process = 0;
  ssh_options_set(s, SSH_OPTIONS_HOST, o.host.c_str());
  ssh_options_set(s, SSH_OPTIONS_PORT_STR, o.port.c_str());
  ssh_options_set(s, SSH_OPTIONS_USER, o.user.c_str());
  ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &process);
  ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, o.knownHostsFile.c_str());
  // The user's file only steers which host key type is asked for; the check is ours.
  ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS,
                  o.userKnownHostsFile.empty() ? "/dev/null" : o.userKnownHostsFile.c_str());
  ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &timeout);
  LOG_INFO("Dialing ssh {}:{}", o.host, o.port);
  if (ssh_connect(s) != SSH_OK) {
    return Fail("SSH connect to {} failed: {}", address(o), ssh_get_error(s));
  }
  setKeepAlive(ssh_get_fd(s));
  if (auto ok = checkHostKey(s, o); !ok) return ok;
  return authenticate(s, o);
}

// The owner of a loopback TCP connection whose far end is `peer`, from /proc/net/tcp.
std::optional<uid_t> peerUid(const sockaddr_in& peer, const sockaddr_in& local) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);  // the heading
  char localText[32], remoteText[32];
  snprintf(localText, sizeof localText, "%08X:%04X", peer.sin_addr.s_addr, ntohs(peer.sin_port));
  snprintf(remoteText, sizeof remoteText, "%08X:%04X", local.sin_addr.s_addr,
           ntohs(local.sin_port));
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string sl, la, ra, st, queues, timer, retr;
    unsigned long uid = 0;
    if (!(f >> sl >> la >> ra >> st >> queues >> timer >> retr >> uid)) continue;
    if (la == localText && ra == remoteText) return static_cast<uid_t>(uid);
  }
  return std::nullopt;
}

}  // namespace

SshTunnelOptions TunnelOptionsFor(const Connection& c, const std::string& dataDirectory) {
  SshTunnelOptions o;
  o.host = c.SSHTunnelInfo.Hostname;
  o.port = c.SSHTunnelInfo.Port.empty() ? "22" : c.SSHTunnelInfo.Port;
  o.user = c.SSHTunnelInfo.Username;
  o.password = c.SSHTunnelInfo.Password;
  o.privateKeyFile = c.SSHTunnelInfo.PrivateKey;
  o.passPhrase = c.SSHTunnelInfo.PassPhrase;
  if (const char* agent = std::getenv("SSH_AUTH_SOCK")) o.agentSocket = agent;
  if (!dataDirectory.empty()) {
    o.knownHostsFile = (std::filesystem::path(dataDirectory) / "known_hosts").string();
  }
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else if (const passwd* pw = getpwuid(getuid())) {
    home = pw->pw_dir;
  }
  if (!home.empty()) o.userKnownHostsFile = home + "/.ssh/known_hosts";
  return o;
}

Result<std::unique_ptr<SshTunnel>> SshTunnel::Open(const SshTunnelOptions& options) {
  if (options.knownHostsFile.empty()) {
    LOG_ERROR("ssh: no data directory to keep the known_hosts file in");
    return Fail("ssh: no data directory to keep the known_hosts file in");
  }
  std::unique_ptr<SshTunnel> t(new SshTunnel());
  t->options_ = options;
  ssh_init();
  t->session_ = ssh_new();
  if (!t->session_) return Fail("ssh: cannot create a session");
  if (auto ok = handshake(t->session_, options); !ok) {
    LOG_ERROR("{}", ok.error().Message());
    return std::unexpected(ok.error());
  }
  if (auto ok = t->listen(); !ok) {
    LOG_ERROR("{}", ok.error().Message());
    return std::unexpected(ok.error());
  }
  t->event_ = ssh_event_new();
  if (!t->event_ || ssh_event_add_session(t->event_, t->session_) != SSH_OK) {
    return Fail("ssh: cannot watch the session");
  }
  t->thread_ = std::thread([tunnel = t.get()] { tunnel->pump(); });
  return t;
}

Status SshTunnel::listen() {
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) return Fail("cannot create the tunnel's wake-up event: {}", strerror(errno));
  if (options_.endpoint == TunnelEndpoint::kLoopbackTcp) {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 16) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return Fail("cannot listen on the tunnel's local port: {}", strerror(errno));
    }
    localPort_ = ntohs(addr.sin_port);
    return Ok();
  }
  char folder[] = "/tmp/talu-ssh-XXXXXX";
  if (!mkdtemp(folder))
    return Fail("cannot create the tunnel's socket folder: {}", strerror(errno));
  folder_ = folder;
  chmod(folder, 0700);
  socketPath_ = folder_ + "/" + options_.socketName;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socketPath_.size() >= sizeof addr.sun_path) return Fail("tunnel socket path too long");
  std::memcpy(addr.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
  listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 16) != 0) {
    return Fail("cannot listen on the tunnel's socket: {}", strerror(errno));
  }
  chmod(socketPath_.c_str(), 0600);
  return Ok();
}

// Moves what is waiting in either direction of one pipe; true once the pipe has ended.
static bool pumpPipe(Pipe& p, bool readable, std::vector<char>& buffer, bool& progressed) {
  if (!p.localEof && readable) {
    ssize_t n = read(p.fd, buffer.data(), buffer.size());
    if (n > 0) {
      progressed = true;
      if (ssh_channel_write(p.channel, buffer.data(), static_cast<uint32_t>(n)) == SSH_ERROR) {
        return true;
      }
    } else if (n == 0 || errno != EINTR) {
      p.localEof = true;
      ssh_channel_send_eof(p.channel);
    }
  }
  int n = ssh_channel_read_nonblocking(p.channel, buffer.data(),
                                       static_cast<uint32_t>(buffer.size()), 0);
  if (n > 0) {
    progressed = true;
    return !writeAll(p.fd, buffer.data(), static_cast<size_t>(n));
  }
  return n == SSH_ERROR || ssh_channel_is_eof(p.channel) || ssh_channel_is_closed(p.channel);
}

// Takes one local connection and opens its channel to the target; "" or why that failed.
static std::string acceptPipe(int listenFd, ssh_session session, const SshTunnelOptions& o,
                              std::list<Pipe>& pipes) {
  int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return {};
  if (o.endpoint == TunnelEndpoint::kLoopbackTcp) {
    sockaddr_in peer{}, local{};
    socklen_t pl = sizeof peer, ll = sizeof local;
    getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl);
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll);
    if (peerUid(peer, local) != getuid()) {
      LOG_ERROR("ssh tunnel: refused a local connection of another user");
      close(fd);
      return {};
    }
  }
  LOG_INFO("Dialing {}:{}", "tcp", o.targetHost + ":" + std::to_string(o.targetPort));
  ssh_channel ch = ssh_channel_new(session);
  if (!ch ||
      ssh_channel_open_forward(ch, o.targetHost.c_str(), o.targetPort, "127.0.0.1", 0) != SSH_OK) {
    std::string why = ssh_get_error(session);
    LOG_ERROR("Failed on {} {}", o.logUrl, why);
    if (ch) ssh_channel_free(ch);
    close(fd);
    return why.empty() ? "the channel could not be opened" : why;
  }
  pipes.push_back({fd, ch, false});
  return {};
}

void SshTunnel::markLost(const std::string& why) {
  {
    std::lock_guard lock(lostMutex_);
    lostReason_ = why;
  }
  lost_ = true;
  LOG_ERROR("The SSH tunnel to {} closed: {}", address(options_), why);
}

Status SshTunnel::CheckAlive() const {
  if (!lost_) return Ok();
  std::lock_guard lock(lostMutex_);
  return Fail("connection lost: the SSH tunnel to {} closed: {}", address(options_), lostReason_);
}

Error SshTunnel::BehindTunnel(const Error& cause) const {
  std::string dial;
  {
    std::lock_guard lock(lostMutex_);
    dial = lastDialFailure_;
  }
  std::string prefix = "database behind the SSH tunnel: ";
  if (!dial.empty()) {
    prefix += fmt::format("the SSH host could not reach {}:{} ({}); ", options_.targetHost,
                          options_.targetPort, dial);
  }
  return Error::Wrap(prefix, cause);
}

void SshTunnel::pump() {
  std::list<Pipe> pipes;
  std::vector<char> buffer(kChunk);
  bool progressed = false;
  auto lastSent = Clock::now();
  const int keepAliveMillis = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(options_.keepAliveInterval).count());
  for (;;) {
    std::vector<pollfd> fds = {
        {wakeFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}, {ssh_get_fd(session_), POLLIN, 0}};
    for (auto& p : pipes) fds.push_back({p.localEof ? -1 : p.fd, POLLIN, 0});
    // Reading one channel may have taken in data of another, which then waits in the session
    // rather than on the socket: look without waiting while any channel holds data (or has
    // reached its end).
    bool buffered = progressed;
    for (auto& p : pipes) buffered = buffered || ssh_channel_poll(p.channel, 0) != 0;
    int timeout = buffered ? 0 : (pipes.empty() ? keepAliveMillis : kIdlePollMillis);
    if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) break;
    bool sessionFailed = false;
    if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
      // Takes in whatever the server sent, also when no channel is open to read it.
      sessionFailed =
          ssh_event_dopoll(event_, 0) == SSH_ERROR || (fds[2].revents & (POLLHUP | POLLERR)) != 0;
    }
    progressed = false;
    size_t i = 3;
    for (auto it = pipes.begin(); it != pipes.end(); ++i) {
      bool readable = (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
      if (pumpPipe(*it, readable, buffer, progressed)) {
        closePipe(*it);
        it = pipes.erase(it);
      } else {
        ++it;
      }
    }
    if (progressed) lastSent = Clock::now();
    if (sessionFailed || !ssh_is_connected(session_) ||
        (ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR))) {
      // A lost tunnel stops accepting before it says so, so that a connection made after
      // CheckAlive reported the loss fails at once instead of being accepted and dropped.
      // Close, which also closes the endpoint, runs only after this thread has ended.
      close(listenFd_);
      listenFd_ = -1;
      if (!socketPath_.empty()) unlink(socketPath_.c_str());
      const char* why = ssh_get_error(session_);
      markLost(why && *why ? why : "the SSH server closed the connection");
      break;
    }
    if (Clock::now() - lastSent >= options_.keepAliveInterval) {
      ssh_send_ignore(session_, "");
      lastSent = Clock::now();
    }
    // Accepted after the pipes above, whose entries in `fds` it would otherwise shift.
    if (fds[1].revents & POLLIN) {
      if (auto why = acceptPipe(listenFd_, session_, options_, pipes); !why.empty()) {
        std::lock_guard lock(lostMutex_);
        lastDialFailure_ = why;
      }
    }
  }
  for (auto& p : pipes) closePipe(p);
}

void SshTunnel::Close() {
  if (thread_.joinable()) {
    uint64_t one = 1;
    [[maybe_unused]] auto n = write(wakeFd_, &one, sizeof one);
    thread_.join();
  }
  if (event_) {
    if (session_) ssh_event_remove_session(event_, session_);
    ssh_event_free(event_);
    event_ = nullptr;
  }
  if (session_) {
    ssh_disconnect(session_);
    ssh_free(session_);
    session_ = nullptr;
  }
  if (listenFd_ >= 0) close(listenFd_);
  if (wakeFd_ >= 0) close(wakeFd_);
  listenFd_ = wakeFd_ = -1;
  if (!socketPath_.empty()) unlink(socketPath_.c_str());
  if (!folder_.empty()) rmdir(folder_.c_str());
  socketPath_.clear();
  folder_.clear();
}

SshTunnel::~SshTunnel() {
  Close();
}

}  // namespace talu::ssh
