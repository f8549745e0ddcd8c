// Helpers of the PostgreSQL adapter tests: the test servers' addresses from the environment
// (set by scripts/with-test-services.sh), the shared result recorder, and a direct
// connection for preparing fixtures.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "adapters/adapter_test_support.h"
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
using Recorder = ::talu::testing::Recorder;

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
