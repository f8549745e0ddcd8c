// Helpers of the PostgreSQL adapter tests: the test servers' addresses from the environment
// (set by scripts/with-test-services.sh), a handler that records every result, and a direct
// connection for preparing fixtures.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "adapters/postgres/pg_conn.h"
#include "core/records.h"

namespace talu::pg::testing {

struct PgServer {
  std::string host, port, user, password, database;
};
struct SshServer {
  std::string host, port, user, keyFile, hostKeyFile;
};

std::optional<PgServer> PgServerFromEnv();
std::optional<SshServer> SshServerFromEnv();
// TALU_REQUIRE_SERVERS=1: a missing server is a failure, not a skip.
bool ServersRequired();

Connection DirectConnection(const PgServer& s);

// Runs SQL on a fresh connection of the test role; fails the test on error.
void Exec(const PgServer& s, const std::string& sql);
// The first cell of the first row of `sql`, or nothing.
std::optional<std::string> QueryCell(const PgServer& s, const std::string& sql);

// Records every result an adapter reports.
struct Recorder : QueryResultHandler,
                  TableDataResultHandler,
                  TableSchemaResultHandler,
                  ServerInfoResultHandler,
                  DatabaseActionResultHandler {
  std::vector<QueryResult> queries;
  std::vector<TableData> pages;
  std::vector<TableSchema> schemas;
  std::vector<ServerInfo> infos;
  struct Action {
    std::string type;
    bool success;
    std::string error;
  };
  std::vector<Action> actions;

  void OnQueryResult(const std::string&, QueryResult r) override {
    queries.push_back(std::move(r));
  }
  void OnTableDataResult(TableData d) override { pages.push_back(std::move(d)); }
  void OnTableSchemaResult(TableSchema s) override { schemas.push_back(std::move(s)); }
  void OnServerInfoResult(ServerInfo i, const std::string&, const std::string&) override {
    infos.push_back(std::move(i));
  }
  void OnActionResult(const std::string& type, bool ok, const std::string& error,
                      const std::string&, const std::string&) override {
    actions.push_back({type, ok, error});
  }
};

}  // namespace talu::pg::testing

// Binds `var` to the test server's address, or skips the test (fails it when servers are
// required) when the test command did not start one.
#define TALU_PG_SERVER_OR_SKIP(var)                                                 \
  auto var##Found = ::talu::pg::testing::PgServerFromEnv();                         \
  if (!var##Found) {                                                                \
    if (::talu::pg::testing::ServersRequired()) FAIL() << "TALU_TEST_PG_* not set"; \
    GTEST_SKIP() << "no PostgreSQL test server (run under with-test-services.sh)";  \
  }                                                                                 \
  const auto& var = *var##Found

#define TALU_SSH_SERVER_OR_SKIP(var)                                                 \
  auto var##Found = ::talu::pg::testing::SshServerFromEnv();                         \
  if (!var##Found) {                                                                 \
    if (::talu::pg::testing::ServersRequired()) FAIL() << "TALU_TEST_SSH_* not set"; \
    GTEST_SKIP() << "no SSH test server (run under with-test-services.sh)";          \
  }                                                                                  \
  const auto& var = *var##Found
