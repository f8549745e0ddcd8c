// SshTunnel: the SSH connection of a PostgreSQL session that reaches its server through an SSH
// host. The client library cannot dial through SSH itself, so the tunnel offers a private local
// endpoint instead: a Unix socket in a fresh folder of mode 0700 that only this process's user
// can reach. Every connection accepted there is pumped through a new direct-tcpip channel to
// the target as seen from the SSH host ("localhost:5432" unless told otherwise).
//
// The host key is checked against a known-hosts file of our own: an unknown host is accepted
// and recorded, a host whose key changed is refused.
//
// One pump thread per tunnel owns the SSH session after Open returns; nothing else touches it.
// Close (also run by the destructor) stops the thread, closes every channel, the session and
// the socket, and removes the folder. Open and Close are called by the owning adapter only.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "core/result.h"

struct ssh_session_struct;

namespace talu::pg {

struct SshTunnelOptions {
  std::string host;
  std::string port;
  std::string user;
  std::string privateKeyFile;
  std::string passPhrase;      // empty for an unencrypted key
  std::string knownHostsFile;  // OpenSSH known-hosts format
  std::string targetHost = "localhost";
  int targetPort = 5432;
  std::string logUrl;  // the database URL without the password, for failure logs
};

class SshTunnel {
 public:
  static Result<std::unique_ptr<SshTunnel>> Open(const SshTunnelOptions& options);
  ~SshTunnel();
  SshTunnel(const SshTunnel&) = delete;
  SshTunnel& operator=(const SshTunnel&) = delete;

  // The folder that holds the socket and the port number in the socket's name, as libpq's
  // host and port parameters.
  const std::string& SocketFolder() const { return folder_; }
  static constexpr int kSocketPort = 5432;

  void Close();

 private:
  SshTunnel() = default;
  Status listen();
  void pump();

  SshTunnelOptions options_;
  ssh_session_struct* session_ = nullptr;
  std::string folder_;
  std::string socketPath_;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  std::thread thread_;
};

}  // namespace talu::pg
