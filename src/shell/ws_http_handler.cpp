/*
 * Turns an HttpRequestInfo into an HttpAnswer in layers. Answer takes CORS preflights itself;
 * other requests go to Route, which parses the target and acts on the router's decision, and
 * Answer then adds CORS headers unless the upgrade was accepted. "/ws" and the static files run
 * CheckAuth and then CheckHost, so with credentials configured the host is never checked, and
 * without them Host and Origin must name this server. Each refusal also carries a reason in
 * `refusal`.
 */
#include "shell/ws_http_handler.h"

#include <boost/url/parse.hpp>

#include "shell/ws_router.h"

namespace talu::shell {
namespace {

HttpAnswer Plain(int status, std::string body) {
  HttpAnswer a;
  a.status = status;
  a.headers = {{"Content-Type", "text/plain; charset=utf-8"},
               {"X-Content-Type-Options", "nosniff"}};
  a.body = std::move(body);
  return a;
}

}  // namespace

HttpAnswer WsHttpHandler::Answer(const HttpRequestInfo& req) const {
  // Empty when there is no Origin; it is passed on only in branches where Origin is present.
  std::string_view origin = req.origin ? std::string_view(*req.origin) : std::string_view{};
  if (WsCors::IsPreflight(req.method, req.origin.has_value(), req.requestMethod.has_value())) {
    // Preflights are answered here and never reach the routes.
    HttpAnswer a;
    a.status = 204;
    // IsPreflight has already required requestMethod, so the dereference holds; no credentials or
    // host checks run for a preflight.
    a.headers = WsCors::PreflightHeaders(origin, *req.requestMethod, req.requestHeaders);
    return a;
  }
  HttpAnswer a = Route(req);
  // An accepted upgrade carries no headers of its own here, so no CORS headers are added to it.
  if (req.origin && !a.upgrade) {
    for (auto& h : WsCors::ResponseHeaders(origin, req.method)) a.headers.push_back(std::move(h));
  }
  return a;
}

HttpAnswer WsHttpHandler::Route(const HttpRequestInfo& req) const {
  auto target = boost::urls::parse_origin_form(req.target);
  // A target that is not origin-form, such as "not-a-path", is refused before the router sees it.
  if (!target) return Plain(400, "400 Bad Request\n");
  // path() is percent-decoded, so "/%69ndex.html" is routed and looked up as "/index.html".
  std::string path = target->path();
  std::string_view query = target->encoded_query();
  auto decision = WsRouter::Route(req.method, path, query);
  using Kind = RouteDecision::Kind;
  switch (decision.kind) {
    case Kind::kHealthcheck: return Plain(200, "OK");
    case Kind::kWebSocket: return Upgrade(req);
    case Kind::kStatic: return Static(req, path);
    // A plain OPTIONS that is not a preflight: status stays 200, with Allow and no body.
    case Kind::kOptions: {
      HttpAnswer a;
      a.headers = {{"Allow", decision.allow}};
      return a;
    }
    case Kind::kMethodNotAllowed: {
      HttpAnswer a = Plain(405, "Method Not Allowed\n");
      a.headers.emplace_back("Allow", decision.allow);
      return a;
    }
    case Kind::kRedirect: {
      HttpAnswer a;
      a.status = decision.status;
      a.headers = {{"Location", decision.location}};
      // Only GET gets a small HTML body with the link; every other method gets the bare redirect.
      if (req.method == "GET") {
        a.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
        a.body = "<a href=\"" + decision.location + "\">Moved Permanently</a>.\n\n";
      }
      return a;
    }
  }
  // Reached only when the decision kind matches none of the cases above.
  return Plain(500, "500 Internal Server Error\n");
}

std::optional<HttpAnswer> WsHttpHandler::CheckAuth(const HttpRequestInfo& req) const {
  // With no credentials configured every request passes; otherwise a failed check yields 401 with
  // a Basic challenge.
  if (!auth_ || IsAuthorized(req.authorization, *auth_)) return std::nullopt;
  HttpAnswer a = Plain(401, std::string(kUnauthorizedBody));
  a.headers.emplace_back("WWW-Authenticate", std::string(kAuthChallenge));
  return a;
}

std::optional<HttpAnswer> WsHttpHandler::CheckHost(const HttpRequestInfo& req) const {
  // With credentials, a page of another site cannot use the server without them.
  if (auth_) return std::nullopt;
  // The port that Host and Origin must carry is the port the connection arrived at, not a
  // configured one.
  ServerAddress self{bindAddr_, req.localAddress, req.localPort};
  std::string refusal;
  if (!WsHostCheck::IsThisServerHost(req.host, self)) {
    refusal = "host \"" + req.host + "\" is not this server";
  } else if (req.origin && !WsHostCheck::IsThisServerOrigin(*req.origin, self)) {
    refusal = "origin " + *req.origin + " is not this server";
  } else {
    return std::nullopt;
  }
  HttpAnswer a = Plain(403, "403 Forbidden: this server answers only its own pages\n");
  a.refusal = std::move(refusal);
  return a;
}

HttpAnswer WsHttpHandler::Upgrade(const HttpRequestInfo& req) const {
  // The order is credentials, then host and origin, then the same-origin rule, then the upgrade
  // form. A request without credentials therefore gets 401 before anything is said about its
  // origin, and a plain GET "/ws" that passes every check gets 400.
  if (auto denied = CheckAuth(req)) return *denied;
  if (auto denied = CheckHost(req)) return *denied;
  if (!WsCors::IsSameOrigin(req.origin, req.host)) {
    HttpAnswer a = Plain(403, "websocket: origin not allowed\n");
    // IsSameOrigin returns true when Origin is absent, so Origin is present on this path.
    a.refusal = "origin " + *req.origin + " is not this server";
    return a;
  }
  if (!req.isUpgrade) {
    HttpAnswer a = Plain(400, "websocket: not a WebSocket upgrade request\n");
    a.refusal = "not a WebSocket upgrade request";
    return a;
  }
  HttpAnswer a;
  a.upgrade = true;
  return a;
}

HttpAnswer WsHttpHandler::Static(const HttpRequestInfo& req, const std::string& path) const {
  // Authentication comes before the file lookup, so without credentials a missing file answers
  // 401, not 404.
  if (auto denied = CheckAuth(req)) return *denied;
  if (auto denied = CheckHost(req)) return *denied;
  auto file = static_.Find(path);
  if (!file) return Plain(404, "404 page not found\n");
  HttpAnswer a;
  a.headers = {{"Content-Type", std::string(file->contentType)}};
  a.body = std::string(file->data);
  return a;
}

}  // namespace talu::shell
