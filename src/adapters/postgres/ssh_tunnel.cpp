#include "adapters/postgres/ssh_tunnel.h"

#include <fcntl.h>
#include <libssh/libssh.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <list>
#include <vector>

#include "core/log.h"

namespace talu::pg {

namespace {

constexpr long kHandshakeTimeoutSeconds = 10;
constexpr size_t kChunk = 64 * 1024;
// A safety net only: data that arrives on the socket wakes the pump at once.
constexpr int kIdlePollMillis = 500;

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

Status checkHostKey(ssh_session s, const SshTunnelOptions& o) {
  std::string where = o.host + ":" + o.port;
  switch (ssh_session_is_known_server(s)) {
    case SSH_KNOWN_HOSTS_OK: return Ok();
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER:
      return Fail(
          "ssh: host key mismatch: the key of {} differs from the one recorded in {}; "
          "the connection was refused",
          where, o.knownHostsFile);
    case SSH_KNOWN_HOSTS_NOT_FOUND:
    case SSH_KNOWN_HOSTS_UNKNOWN:
      if (ssh_session_update_known_hosts(s) != SSH_OK) {
        return Fail("ssh: cannot record the host key of {} in {}: {}", where, o.knownHostsFile,
                    ssh_get_error(s));
      }
      LOG_INFO("Recorded the host key of {} in {}", where, o.knownHostsFile);
      return Ok();
    default: return Fail("ssh: cannot check the host key of {}: {}", where, ssh_get_error(s));
  }
}

Status handshake(ssh_session s, const SshTunnelOptions& o) {
  long timeout = kHandshakeTimeoutSeconds;
  int process = 0;
  ssh_options_set(s, SSH_OPTIONS_HOST, o.host.c_str());
  ssh_options_set(s, SSH_OPTIONS_PORT_STR, o.port.c_str());
  ssh_options_set(s, SSH_OPTIONS_USER, o.user.c_str());
  ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &process);
  ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, o.knownHostsFile.c_str());
  ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
  ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &timeout);
  ssh_key key = nullptr;
  const char* phrase = o.passPhrase.empty() ? nullptr : o.passPhrase.c_str();
  if (ssh_pki_import_privkey_file(o.privateKeyFile.c_str(), phrase, nullptr, nullptr, &key) !=
      SSH_OK) {
    return Fail("ssh: cannot read the private key file {}", o.privateKeyFile);
  }
  LOG_INFO("Dialing ssh {}:{}", o.host, o.port);
  Status status = Ok();
  if (ssh_connect(s) != SSH_OK) {
    status = Fail("ssh: dial {}:{} failed: {}", o.host, o.port, ssh_get_error(s));
  } else if (status = checkHostKey(s, o); status) {
    if (ssh_userauth_publickey(s, nullptr, key) != SSH_AUTH_SUCCESS) {
      status = Fail("ssh: authentication as {} with the key {} failed: {}", o.user,
                    o.privateKeyFile, ssh_get_error(s));
    }
  }
  ssh_key_free(key);
  return status;
}

}  // namespace

Result<std::unique_ptr<SshTunnel>> SshTunnel::Open(const SshTunnelOptions& options) {
  std::unique_ptr<SshTunnel> t(new SshTunnel());
  t->options_ = options;
  ssh_init();
  t->session_ = ssh_new();
  if (!t->session_) return Fail("ssh: cannot create a session");
  if (auto ok = handshake(t->session_, options); !ok) {
    LOG_ERROR("{}", ok.error().Message());
    return std::unexpected(ok.error());
  }
  if (auto ok = t->listen(); !ok) return std::unexpected(ok.error());
  t->thread_ = std::thread([tunnel = t.get()] { tunnel->pump(); });
  return t;
}

Status SshTunnel::listen() {
  char folder[] = "/tmp/talu-pg-XXXXXX";
  if (!mkdtemp(folder))
    return Fail("cannot create the tunnel's socket folder: {}", strerror(errno));
  folder_ = folder;
  chmod(folder, 0700);
  socketPath_ = folder_ + "/.s.PGSQL." + std::to_string(kSocketPort);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socketPath_.size() >= sizeof addr.sun_path) return Fail("tunnel socket path too long");
  std::memcpy(addr.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
  listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (listenFd_ < 0 || wakeFd_ < 0 ||
      bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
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

// Takes one local connection and opens its channel to the target.
static void acceptPipe(int listenFd, ssh_session session, const SshTunnelOptions& o,
                       std::list<Pipe>& pipes) {
  int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  LOG_INFO("Dialing {}:{}", "tcp", o.targetHost + ":" + std::to_string(o.targetPort));
  ssh_channel ch = ssh_channel_new(session);
  if (!ch ||
      ssh_channel_open_forward(ch, o.targetHost.c_str(), o.targetPort, "127.0.0.1", 0) != SSH_OK) {
    LOG_ERROR("Failed on {} {}", o.logUrl, ssh_get_error(session));
    if (ch) ssh_channel_free(ch);
    close(fd);
    return;
  }
  pipes.push_back({fd, ch, false});
}

void SshTunnel::pump() {
  std::list<Pipe> pipes;
  std::vector<char> buffer(kChunk);
  bool progressed = false;
  for (;;) {
    std::vector<pollfd> fds = {
        {wakeFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}, {ssh_get_fd(session_), POLLIN, 0}};
    for (auto& p : pipes) fds.push_back({p.localEof ? -1 : p.fd, POLLIN, 0});
    // Reading one channel may have taken in data of another, which then waits in the session
    // rather than on the socket: look without waiting while any channel holds data (or has
    // reached its end).
    bool buffered = progressed;
    for (auto& p : pipes) buffered = buffered || ssh_channel_poll(p.channel, 0) != 0;
    int timeout = buffered ? 0 : (pipes.empty() ? -1 : kIdlePollMillis);
    if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) break;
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
    // Accepted after the pipes above, whose entries in `fds` it would otherwise shift.
    if (fds[1].revents & POLLIN) acceptPipe(listenFd_, session_, options_, pipes);
  }
  for (auto& p : pipes) closePipe(p);
}

void SshTunnel::Close() {
  if (thread_.joinable()) {
    uint64_t one = 1;
    [[maybe_unused]] auto n = write(wakeFd_, &one, sizeof one);
    thread_.join();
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
}

SshTunnel::~SshTunnel() {
  Close();
}

}  // namespace talu::pg
