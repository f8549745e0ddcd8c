/*
 * Implements the WsCors rules with two fixed allow-lists, one of methods and one of lower-case
 * header names. A preflight passes only when its upper-cased method and every requested header are
 * on the lists; it then echoes the origin, the method and the headers back, with credentials
 * allowed. The upgrade check parses Origin as an absolute URL and compares its host and port with
 * Host, ignoring case.
 */
#include "shell/ws_cors.h"

#include <array>
#include <boost/url/parse.hpp>

#include "core/ascii.h"

namespace talu::shell {
namespace {

constexpr std::array<std::string_view, 3> kMethods = {"GET", "POST", "PUT"};
// Header names are compared in lower case.
constexpr std::array<std::string_view, 2> kHeaders = {"authorization", "content-type"};

std::string Lower(std::string_view s) {
  return ascii::ToLower(s);
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool MethodAllowed(std::string_view method) {
  for (auto m : kMethods)
    if (m == method) return true;
  return false;
}

// Every name of a comma-separated list of request headers is allowed.
bool HeadersAllowed(std::string_view list) {
  while (!list.empty()) {
    auto comma = list.find(',');
    // Takes the text before the first comma, or all of it when there is none, trims it and
    // lower-cases it, then moves past that comma; "Authorization, content-type" yields
    // "authorization" and then "content-type".
    std::string name = Lower(Trim(list.substr(0, comma)));
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    // Empty items, as in ",," or a trailing comma, are skipped rather than refused, so an empty or
    // blank list is allowed.
    if (name.empty()) continue;
    bool ok = false;
    for (auto h : kHeaders) ok = ok || h == name;
    if (!ok) return false;
  }
  return true;
}

}  // namespace

bool WsCors::IsPreflight(std::string_view method, bool hasOrigin, bool hasRequestMethod) {
  return method == "OPTIONS" && hasOrigin && hasRequestMethod;
}

HeaderList WsCors::PreflightHeaders(std::string_view origin, std::string_view requestMethod,
                                    std::string_view requestHeaders) {
  HeaderList h = {{"Vary", "Origin"},
                  {"Vary", "Access-Control-Request-Method"},
                  {"Vary", "Access-Control-Request-Headers"}};
  std::string method = std::string(Trim(requestMethod));
  for (char& c : method)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // A refused preflight still gets the three Vary headers, so a cache keeps its answers apart per
  // origin and requested method and headers.
  if (!MethodAllowed(method) || !HeadersAllowed(requestHeaders)) return h;
  h.emplace_back("Access-Control-Allow-Origin", std::string(origin));
  h.emplace_back("Access-Control-Allow-Methods", method);
  if (!Trim(requestHeaders).empty())
    h.emplace_back("Access-Control-Allow-Headers", std::string(Trim(requestHeaders)));
  h.emplace_back("Access-Control-Allow-Credentials", "true");
  return h;
}

HeaderList WsCors::ResponseHeaders(std::string_view origin, std::string_view method) {
  HeaderList h = {{"Vary", "Origin"}};
  // The method is compared as sent here, unlike the upper-cased preflight method, so "get" gets no
  // Allow-Origin.
  if (!MethodAllowed(method)) return h;
  h.emplace_back("Access-Control-Allow-Origin", std::string(origin));
  h.emplace_back("Access-Control-Allow-Credentials", "true");
  return h;
}

bool WsCors::IsSameOrigin(std::optional<std::string_view> origin, std::string_view host) {
  if (!origin) return true;
  auto url = boost::urls::parse_absolute_uri(*origin);
  if (!url || !url->has_authority() || host.empty()) return false;
  // "http://user@host:port" is not the origin of a page at host:port.
  if (url->has_userinfo() || !url->encoded_path().empty() || url->has_query()) return false;
  return Lower(url->encoded_host_and_port()) == Lower(host);
}

}  // namespace talu::shell
