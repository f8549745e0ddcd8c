// WsRouter decides what the WebSocket server does with a request, from its method and its
// decoded path alone: one of the two registered routes ("/ws" and "/healthcheck", both GET),
// a redirect to one of them, the method-not-allowed or OPTIONS answer for them, or the static
// file handler for everything else.
//
// Pure functions over their arguments; safe to use from any thread.
#pragma once

#include <string>
#include <string_view>

namespace talu::shell {

inline constexpr std::string_view kWebSocketPath = "/ws";
inline constexpr std::string_view kHealthcheckPath = "/healthcheck";

struct RouteDecision {
  enum class Kind {
    kHealthcheck,       // GET "/healthcheck"
    kWebSocket,         // GET "/ws"
    kStatic,            // any other request: the static file handler
    kOptions,           // OPTIONS on a registered path: 200 with "Allow"
    kMethodNotAllowed,  // another method on a registered path: 405 with "Allow"
    kRedirect,          // a near miss of a registered path: `status` to `location`
  };
  Kind kind = Kind::kStatic;
  std::string allow;     // the "Allow" header of kOptions and kMethodNotAllowed
  std::string location;  // the target of kRedirect, query included
  int status = 0;        // the status of kRedirect
};

class WsRouter {
 public:
  // `path` is the request's path, percent-decoded; `rawQuery` its query without the "?".
  static RouteDecision Route(std::string_view method, std::string_view path,
                             std::string_view rawQuery = {});

  // The canonical form of a path: rooted, single slashes, "." and ".." resolved (never above
  // the root); a trailing slash is kept.
  static std::string CleanPath(std::string_view path);
};

}  // namespace talu::shell
