#include "shell/ws_host_check.h"

#include <boost/url/parse.hpp>
#include <charconv>

#include "core/ascii.h"

namespace talu::shell {
namespace {

// "[::1]" and "::1" alike.
std::string Unbracketed(std::string_view s) {
  if (s.size() >= 2 && s.front() == '[' && s.back() == ']') s = s.substr(1, s.size() - 2);
  return ascii::ToLower(s);
}

bool IsThisServerName(const std::string& name, const ServerAddress& self) {
  if (name == "localhost" || name == "127.0.0.1" || name == "::1") return true;
  if (!self.localAddress.empty() && name == Unbracketed(self.localAddress)) return true;
  std::string bind = Unbracketed(self.bindAddr);
  // A wildcard bind address is no name of its own; the local address stands for it.
  if (bind.empty() || bind == "0.0.0.0" || bind == "::") return false;
  return name == bind;
}

// Checks the authority of a parsed Host or Origin: no user information, a name of this
// server and the port of the connection (`defaultPort` when none is written).
template <class Authority>
bool IsThisServerAuthority(const Authority& a, int defaultPort, const ServerAddress& self) {
  if (a.has_userinfo() || self.localPort <= 0) return false;
  std::string name = Unbracketed(std::string_view(a.encoded_host()));
  if (name.empty() || name.find('%') != std::string::npos) return false;
  int port = defaultPort;
  if (a.has_port()) {
    std::string_view text = a.port();
    if (text.empty() || text.size() > 5) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
  }
  return port == self.localPort && IsThisServerName(name, self);
}

}  // namespace

bool WsHostCheck::IsThisServerHost(std::string_view host, const ServerAddress& self) {
  auto authority = boost::urls::parse_authority(host);
  if (!authority || host.empty()) return false;
  return IsThisServerAuthority(*authority, 80, self);
}

bool WsHostCheck::IsThisServerOrigin(std::string_view origin, const ServerAddress& self) {
  auto url = boost::urls::parse_absolute_uri(origin);
  if (!url || !url->has_authority()) return false;
  std::string scheme = ascii::ToLower(url->scheme());
  if (scheme != "http" && scheme != "https") return false;
  // An origin is scheme, name and port only.
  if (!url->encoded_path().empty() || url->has_query()) return false;
  return IsThisServerAuthority(url->authority(), scheme == "https" ? 443 : 80, self);
}

}  // namespace talu::shell
