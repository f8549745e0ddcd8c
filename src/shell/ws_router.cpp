#include "shell/ws_router.h"

#include <array>
#include <vector>

#include "core/ascii.h"

namespace talu::shell {
namespace {

// Every registered route answers GET only; OPTIONS is answered for each of them as well.
constexpr std::array<std::string_view, 2> kRoutes = {kWebSocketPath, kHealthcheckPath};
constexpr std::string_view kAllowed = "GET, OPTIONS";

bool IsRoute(std::string_view path) {
  for (auto r : kRoutes)
    if (r == path) return true;
  return false;
}

std::string_view WithoutTrailingSlash(std::string_view p) {
  return p.size() > 1 && p.back() == '/' ? p.substr(0, p.size() - 1) : p;
}

// The registered route that `path` names up to letter case and one trailing slash.
std::string_view FindFolded(std::string_view path) {
  std::string_view bare = WithoutTrailingSlash(path);
  for (auto r : kRoutes)
    if (ascii::EqualsFold(r, bare)) return r;
  return {};
}

RouteDecision Redirect(std::string_view method, std::string_view to, std::string_view query) {
  RouteDecision d;
  d.kind = RouteDecision::Kind::kRedirect;
  d.status = method == "GET" ? 301 : 308;
  d.location = std::string(to);
  if (!query.empty()) d.location += "?" + std::string(query);
  return d;
}

RouteDecision Decide(RouteDecision::Kind kind, std::string allow = {}) {
  RouteDecision d;
  d.kind = kind;
  d.allow = std::move(allow);
  return d;
}

}  // namespace

std::string WsRouter::CleanPath(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view seg = path.substr(i, j - i);
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    i = j + 1;
  }
  std::string out;
  for (auto seg : parts) {
    out += '/';
    out += seg;
  }
  if (out.empty()) return "/";
  // A trailing slash (or a trailing "." or "..", which name a folder) stays a trailing slash.
  std::string_view last = path.substr(path.rfind('/') + 1);
  if (path.ends_with('/') || last == "." || last == "..") out += '/';
  return out;
}

RouteDecision WsRouter::Route(std::string_view method, std::string_view path,
                              std::string_view rawQuery) {
  using Kind = RouteDecision::Kind;
  if (method == "GET" && path == kWebSocketPath) return Decide(Kind::kWebSocket);
  if (method == "GET" && path == kHealthcheckPath) return Decide(Kind::kHealthcheck);

  // Near misses are redirected only for the method the routes answer.
  if (method == "GET" && path != "/") {
    std::string_view bare = WithoutTrailingSlash(path);
    if (bare != path && IsRoute(bare)) return Redirect(method, bare, rawQuery);
    std::string clean = CleanPath(path);
    if (auto fixed = FindFolded(clean); !fixed.empty()) return Redirect(method, fixed, rawQuery);
  }

  if (IsRoute(path))
    return Decide(method == "OPTIONS" ? Kind::kOptions : Kind::kMethodNotAllowed,
                  std::string(kAllowed));
  return Decide(Kind::kStatic);
}

}  // namespace talu::shell
