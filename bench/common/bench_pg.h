// The PostgreSQL side of the back-end benchmarks: the test server's connection (from the
// environment scripts/with-test-services.sh sets), a statement run through PgAdapter, and the
// table `bench_rows` (1,000,000 rows of four columns) that the query benchmarks read.
#pragma once

#include <fmt/format.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "adapters/postgres/pg_adapter.h"

namespace talu::bench {

inline constexpr const char* kPgRowsQuery = "SELECT * FROM bench_rows";
inline constexpr const char* kPgMakeRows =
    "DROP TABLE IF EXISTS bench_rows; CREATE TABLE bench_rows AS SELECT g AS id, "
    "'name ' || g AS name, g * 0.5::float8 AS value, "
    "timestamptz '2024-01-01' + g * interval '1 second' AS created "
    "FROM generate_series(1, 1000000) g; ANALYZE bench_rows";

inline std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The test server's connection, or nothing (and a hint on standard error) when the benchmark
// was not started under scripts/with-test-services.sh.
inline std::optional<Connection> PgTestConnection() {
  Connection c;
  c.DatabaseType = "postgres";
  c.Hostname = Env("TALU_TEST_PG_HOST");
  c.Port = Env("TALU_TEST_PG_PORT");
  c.Username = Env("TALU_TEST_PG_USER");
  c.Password = Env("TALU_TEST_PG_PASSWORD");
  c.InitialDatabase = Env("TALU_TEST_PG_DB");
  c.SSLMode = "disable";
  if (c.Hostname.empty()) {
    fmt::print(stderr, "run under scripts/with-test-services.sh\n");
    return std::nullopt;
  }
  return c;
}

// Runs `sql` through `adapter`; false, with the server's error on standard error, when it
// fails. `rows`, when given, receives the row count of the last result set.
inline bool RunPg(PgAdapter& adapter, const std::string& sql, size_t* rows = nullptr) {
  struct Sink : QueryResultHandler {
    QueryResult result;
    void OnQueryResult(const std::string&, QueryResult r) override { result = std::move(r); }
  };
  Query q;
  q.Id = "bench";
  q.Content = sql;
  Sink sink;
  adapter.RunQuery(q, sink);
  if (!sink.result.Success) {
    fmt::print(stderr, "query failed: {}\n", sink.result.ErrorMessage);
    return false;
  }
  if (rows) {
    const auto& sets = sink.result.ResultSet;
    *rows = sets && !sets->empty() && sets->back().Data ? sets->back().Data->size() : 0;
  }
  return true;
}

}  // namespace talu::bench
