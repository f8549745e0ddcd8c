// WsHostCheck: whether a request names this server. A server that requires no credentials
// must not answer a page of another site that reaches it through a name of its own (DNS
// rebinding: "attacker.example" made to resolve to 127.0.0.1), so without credentials "/ws"
// and the static files accept only a "Host", and an "Origin", that name this server: the
// loopback names ("localhost", "127.0.0.1", "[::1]"), the bind address or the address the
// connection arrived at, each with the port the connection arrived at. "Origin" is parsed as
// a URL, so that user information, a port with trailing characters or a longer name is never
// taken for this server.
//
// Pure functions; safe to use from any thread.
#pragma once

#include <string>
#include <string_view>

namespace talu::shell {

// Where a request arrived.
struct ServerAddress {
  std::string bindAddr;      // the configured listen address, e.g. "127.0.0.1" or "0.0.0.0"
  std::string localAddress;  // the local address of the connection, e.g. "127.0.0.1" or "::1"
  int localPort = 0;         // the local port of the connection; 0 when unknown
};

class WsHostCheck {
 public:
  // A "Host" value, "name[:port]"; without a port the HTTP default 80 is meant.
  static bool IsThisServerHost(std::string_view host, const ServerAddress& self);
  // An "Origin" value, "scheme://name[:port]" of the scheme http or https.
  static bool IsThisServerOrigin(std::string_view origin, const ServerAddress& self);
};

}  // namespace talu::shell
