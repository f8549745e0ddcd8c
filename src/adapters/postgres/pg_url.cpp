#include "adapters/postgres/pg_url.h"

#include <fmt/format.h>

namespace talu::pg {

namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// An IPv6 address is written in brackets so that its colons are not read as the port's.
std::string urlHost(const std::string& host) {
  if (host.find(':') == std::string::npos || host.starts_with('[')) return host;
  return "[" + host + "]";
}

std::string sslMode(const Connection& c) {
  return c.SSLMode.empty() ? "prefer" : c.SSLMode;
}

}  // namespace

std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

PgUrl DirectUrl(const Connection& c) {
  auto user = PercentEncode(c.Username);
  auto db = PercentEncode(c.InitialDatabase);
  auto mode = PercentEncode(sslMode(c));
  auto host = urlHost(c.Hostname);
  return {fmt::format("postgres://{}:{}@{}:{}/{}?sslmode={}", user, PercentEncode(c.Password), host,
                      c.Port, db, mode),
          fmt::format("postgres://{}@{}:{}/{}?sslmode={}", user, host, c.Port, db, mode)};
}

PgUrl TunnelUrl(const Connection& c, const std::string& socketFolder, int socketPort) {
  auto user = PercentEncode(c.Username);
  auto db = PercentEncode(c.InitialDatabase);
  auto query = fmt::format("host={}&port={}&sslmode={}", PercentEncode(socketFolder), socketPort,
                           PercentEncode(sslMode(c)));
  return {fmt::format("postgres://{}:{}@/{}?{}", user, PercentEncode(c.Password), db, query),
          fmt::format("postgres://{}@/{}?{}", user, db, query)};
}

}  // namespace talu::pg
