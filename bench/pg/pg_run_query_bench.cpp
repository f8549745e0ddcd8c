// RunQuery of `SELECT * FROM bench_rows` (1,000,000 rows of four columns) through PgAdapter,
// against `psql --csv` of the same query, in the same run. Medians of 5 runs and their ratio.
// Needs the test server: scripts/with-test-services.sh build/bench/pg/bench_pg_run_query
#include <fmt/format.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "adapters/postgres/pg_adapter.h"

namespace {

using namespace talu;
constexpr int kRuns = 5;
constexpr const char* kQuery = "SELECT * FROM bench_rows";

struct Sink : QueryResultHandler {
  QueryResult result;
  void OnQueryResult(const std::string&, QueryResult r) override { result = std::move(r); }
};

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

double seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

bool runAdapter(PgAdapter& adapter, const std::string& sql, size_t* rows) {
  Query q;
  q.Id = "bench";
  q.Content = sql;
  Sink sink;
  adapter.RunQuery(q, sink);
  if (!sink.result.Success) {
    fmt::print(stderr, "query failed: {}\n", sink.result.ErrorMessage);
    return false;
  }
  if (rows)
    *rows = sink.result.ResultSet->back().Data ? sink.result.ResultSet->back().Data->size() : 0;
  return true;
}

}  // namespace

int main() {
  Connection c;
  c.Hostname = env("TALU_TEST_PG_HOST");
  c.Port = env("TALU_TEST_PG_PORT");
  c.Username = env("TALU_TEST_PG_USER");
  c.Password = env("TALU_TEST_PG_PASSWORD");
  c.InitialDatabase = env("TALU_TEST_PG_DB");
  c.SSLMode = "disable";
  if (c.Hostname.empty()) {
    fmt::print(stderr, "run under scripts/with-test-services.sh\n");
    return 2;
  }
  PgAdapter adapter;
  if (auto ok = adapter.Connect({}, c); !ok) {
    fmt::print(stderr, "connect: {}\n", ok.error().Message());
    return 1;
  }
  if (!runAdapter(adapter,
                  "DROP TABLE IF EXISTS bench_rows; CREATE TABLE bench_rows AS SELECT g AS id, "
                  "'name ' || g AS name, g * 0.5::float8 AS value, "
                  "timestamptz '2024-01-01' + g * interval '1 second' AS created "
                  "FROM generate_series(1, 1000000) g; ANALYZE bench_rows",
                  nullptr)) {
    return 1;
  }
  setenv("PGPASSWORD", c.Password.c_str(), 1);
  std::string psql = fmt::format("psql -X -q --csv -h {} -p {} -U {} -d {} -c '{}' > /dev/null",
                                 c.Hostname, c.Port, c.Username, c.InitialDatabase, kQuery);
  std::vector<double> ours, theirs;
  size_t rows = 0;
  for (int i = 0; i < kRuns; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    if (std::system(psql.c_str()) != 0) return 1;
    theirs.push_back(seconds(t0));
    t0 = std::chrono::steady_clock::now();
    if (!runAdapter(adapter, kQuery, &rows)) return 1;
    ours.push_back(seconds(t0));
  }
  double a = median(ours), b = median(theirs);
  fmt::print(
      "rows: {}\nPgAdapter RunQuery: {:.3f} s (median of {})\npsql --csv: {:.3f} s\n"
      "ratio: {:.2f}x (target at most 1.5x)\n",
      rows, a, kRuns, b, a / b);
  adapter.CloseConnection();
  return 0;
}
