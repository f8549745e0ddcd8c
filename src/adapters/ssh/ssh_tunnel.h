// SshTunnel: the SSH connection of a session that reaches its database server through an SSH
// host. The database client libraries cannot dial through SSH themselves, so the tunnel offers
// a private local endpoint instead, and every connection accepted there is pumped through a new
// direct-tcpip channel to the target as seen from the SSH host. The endpoint is either a Unix
// socket in a fresh folder of mode 0700 that only this process's user can reach, or (for
// libraries that dial TCP only) a loopback TCP port that accepts connections of this process's
// user only.
//
// Authentication follows OpenSSH's order: the keys of the SSH agent, the key file named in the
// connection (decrypted with its pass phrase when encrypted), then the tunnel password (the
// "password" method, then "keyboard-interactive"). A failure names every method tried and why
// it failed; no secret ever appears in an error or a log record.
//
// Host keys are checked against two OpenSSH known-hosts files: our own in the data directory
// (read and written) and the user's ~/.ssh/known_hosts (read only). A host listed in neither is
// accepted and recorded in ours; a host listed with another key is refused with both
// fingerprints and the file and line that holds the old one.
//
// Keep-alive: after a quiet interval the tunnel sends an SSH "ignore" message, and the socket's
// TCP keep-alive and user time-out make a peer that stopped answering end the connection. When
// the SSH connection ends, every pumped connection is closed and the endpoint stops accepting,
// so that the database client sees a closed connection at once rather than waiting; Lost()
// then says why.
//
// One pump thread per tunnel owns the SSH session after Open returns; nothing else touches it.
// Close (also run by the destructor) stops the thread, closes every channel, the session and
// the endpoint. Open and Close are called by the owning adapter only.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/records.h"
#include "core/result.h"

struct ssh_session_struct;
struct ssh_event_struct;

namespace talu::ssh {

enum class TunnelEndpoint { kUnixSocket, kLoopbackTcp };

struct SshTunnelOptions {
  std::string host;
  std::string port;
  std::string user;
  std::string password;            // "password" and "keyboard-interactive"; empty: not tried
  std::string privateKeyFile;      // empty: no key file
  std::string passPhrase;          // for an encrypted key file
  std::string agentSocket;         // the SSH agent's socket (SSH_AUTH_SOCK); empty: no agent
  std::string knownHostsFile;      // ours: read, and unknown hosts recorded
  std::string userKnownHostsFile;  // the user's: read only; empty: none
  std::string targetHost = "localhost";
  int targetPort = 5432;
  TunnelEndpoint endpoint = TunnelEndpoint::kUnixSocket;
  std::string socketName = ".s.PGSQL.5432";  // the Unix socket's name in its folder
  std::string logUrl;  // the database URL without the password, for failure logs
  std::chrono::seconds keepAliveInterval{15};
};

// The options of a connection's tunnel: host, port, user, password, key file and pass phrase
// from its `ssh_tunnel_info`, the agent from SSH_AUTH_SOCK, "known_hosts" in the data
// directory and the user's ~/.ssh/known_hosts. The target and endpoint are left to the caller.
SshTunnelOptions TunnelOptionsFor(const Connection& connection, const std::string& dataDirectory);

class SshTunnel {
 public:
  static Result<std::unique_ptr<SshTunnel>> Open(const SshTunnelOptions& options);
  ~SshTunnel();
  SshTunnel(const SshTunnel&) = delete;
  SshTunnel& operator=(const SshTunnel&) = delete;

  // The Unix socket endpoint: its folder and full path.
  const std::string& SocketFolder() const { return folder_; }
  const std::string& SocketPath() const { return socketPath_; }
  // The loopback TCP endpoint's port on 127.0.0.1.
  int LocalPort() const { return localPort_; }

  // Ok while the SSH connection is up; afterwards the error a request reports:
  // "connection lost: the SSH tunnel to host:port closed: <why>".
  Status CheckAlive() const;

  // A failure of the database step behind the tunnel, named as such, with the SSH host's
  // reason when it could not open a channel to the target.
  Error BehindTunnel(const Error& cause) const;

  void Close();

 private:
  SshTunnel() = default;
  Status listen();
  void pump();
  void markLost(const std::string& why);

  SshTunnelOptions options_;
  ssh_session_struct* session_ = nullptr;
  ssh_event_struct* event_ = nullptr;
  std::string folder_;
  std::string socketPath_;
  int localPort_ = 0;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  std::thread thread_;
  std::atomic<bool> lost_{false};
  mutable std::mutex lostMutex_;
  std::string lostReason_;       // guarded by lostMutex_
  std::string lastDialFailure_;  // guarded by lostMutex_
};

}  // namespace talu::ssh
