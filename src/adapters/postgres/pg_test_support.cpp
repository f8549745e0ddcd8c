#include "adapters/postgres/pg_test_support.h"

#include <cstdlib>

#include "adapters/postgres/pg_url.h"

namespace talu::pg::testing {

namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

std::unique_ptr<PgConn> open(const PgServer& s) {
  auto conn = PgConn::Open(DirectUrl(DirectConnection(s)).url, {});
  EXPECT_TRUE(conn.has_value()) << (conn ? "" : conn.error().Message());
  return conn ? std::move(*conn) : nullptr;
}

}  // namespace

std::optional<PgServer> PgServerFromEnv() {
  auto host = env("TALU_TEST_PG_HOST"), port = env("TALU_TEST_PG_PORT"),
       user = env("TALU_TEST_PG_USER"), password = env("TALU_TEST_PG_PASSWORD"),
       db = env("TALU_TEST_PG_DB");
  if (!host || !port || !user || !password || !db) return std::nullopt;
  return PgServer{*host, *port, *user, *password, *db};
}

std::optional<SshServer> SshServerFromEnv() {
  auto host = env("TALU_TEST_SSH_HOST"), port = env("TALU_TEST_SSH_PORT"),
       user = env("TALU_TEST_SSH_USER"), key = env("TALU_TEST_SSH_KEY"),
       hostKey = env("TALU_TEST_SSH_HOST_KEY");
  if (!host || !port || !user || !key || !hostKey) return std::nullopt;
  return SshServer{*host, *port, *user, *key, *hostKey};
}

bool ServersRequired() {
  return env("TALU_REQUIRE_SERVERS").value_or("") == "1";
}

Connection DirectConnection(const PgServer& s) {
  Connection c;
  c.DatabaseType = "postgres";
  c.Hostname = s.host;
  c.Port = s.port;
  c.Username = s.user;
  c.Password = s.password;
  c.InitialDatabase = s.database;
  c.SSLMode = "disable";
  return c;
}

void Exec(const PgServer& s, const std::string& sql) {
  auto conn = open(s);
  if (!conn) return;
  auto done = conn->Exec(sql, {}, {});
  EXPECT_TRUE(done.has_value()) << sql << ": " << (done ? "" : done.error().Text());
}

std::optional<std::string> QueryCell(const PgServer& s, const std::string& sql) {
  auto conn = open(s);
  if (!conn) return std::nullopt;
  auto res = conn->QueryOne(sql, {}, {});
  if (!res || PQntuples(res->get()) == 0 || PQgetisnull(res->get(), 0, 0)) return std::nullopt;
  return std::string(PQgetvalue(res->get(), 0, 0));
}

}  // namespace talu::pg::testing
