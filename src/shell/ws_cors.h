// WsCors: the cross-origin rules of the WebSocket server. Pages of any origin may call it with
// GET, POST and PUT and the request headers "Authorization" and "Content-Type", credentials
// included; preflight requests are answered here and go no further. The WebSocket upgrade is
// stricter: it is accepted only from a page of the server's own origin (or with no "Origin").
//
// Pure functions; safe to use from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talu::shell {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

class WsCors {
 public:
  // A preflight: OPTIONS with "Origin" and "Access-Control-Request-Method".
  static bool IsPreflight(std::string_view method, bool hasOrigin, bool hasRequestMethod);

  // The headers of the answer to a preflight (status 204). When the requested method or one of
  // the requested headers is not allowed, only "Vary" is set and the browser refuses the call.
  static HeaderList PreflightHeaders(std::string_view origin, std::string_view requestMethod,
                                     std::string_view requestHeaders);

  // The headers added to the answer of an ordinary request that carries "Origin".
  static HeaderList ResponseHeaders(std::string_view origin, std::string_view method);

  // True when the upgrade may proceed: no "Origin" at all, or one whose host and port are the
  // request's "Host" (letter case ignored).
  static bool IsSameOrigin(std::optional<std::string_view> origin, std::string_view host);
};

}  // namespace talu::shell
