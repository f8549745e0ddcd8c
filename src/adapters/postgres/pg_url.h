// The connection URL of a PostgreSQL connection: user name, password and database name are
// percent-encoded so that any character may appear in them. Logs only ever see the redacted
// form, which leaves the password out.
//
// Stateless functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "core/records.h"

namespace talu::pg {

struct PgUrl {
  std::string url;       // handed to the client library
  std::string redacted;  // the same without the password, for logs
};

// Every byte outside RFC 3986's unreserved set written as %XX.
std::string PercentEncode(std::string_view text);

// "postgres://user:password@host:port/database?sslmode=mode". An empty SSL mode is the client
// library's default, "prefer".
PgUrl DirectUrl(const Connection& connection);

// The URL of a server reached through the private socket folder of an SSH tunnel: libpq finds
// the socket "<folder>/.s.PGSQL.<port>".
PgUrl TunnelUrl(const Connection& connection, const std::string& socketFolder, int socketPort);

}  // namespace talu::pg
