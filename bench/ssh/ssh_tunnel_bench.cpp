// RunQuery of `SELECT * FROM bench_rows` (1,000,000 rows of four columns) through PgAdapter over
// an SSH tunnel (the test sshd) against the same query on a direct connection, in the same run,
// alternating; and the time to open a tunnelled connection against a direct one. Medians and
// their ratios, with the machine's load average.
// Needs the test servers: scripts/with-test-services.sh build/bench/ssh/bench_ssh_tunnel
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "adapters/postgres/pg_adapter.h"

namespace {

using namespace talu;
constexpr int kRuns = 5;
constexpr int kConnects = 9;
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

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

bool run(PgAdapter& adapter, const std::string& sql, size_t* rows) {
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
  Connection direct;
  direct.DatabaseType = "postgres";
  direct.Hostname = env("TALU_TEST_PG_HOST");
  direct.Port = env("TALU_TEST_PG_PORT");
  direct.Username = env("TALU_TEST_PG_USER");
  direct.Password = env("TALU_TEST_PG_PASSWORD");
  direct.InitialDatabase = env("TALU_TEST_PG_DB");
  direct.SSLMode = "disable";
  if (direct.Hostname.empty() || env("TALU_TEST_SSH_PORT").empty()) {
    fmt::print(stderr, "run under scripts/with-test-services.sh\n");
    return 2;
  }
  Connection tunnelled = direct;
  tunnelled.EnableSSHTunnelling = true;
  tunnelled.SSHTunnelInfo.Hostname = env("TALU_TEST_SSH_HOST");
  tunnelled.SSHTunnelInfo.Port = env("TALU_TEST_SSH_PORT");
  tunnelled.SSHTunnelInfo.Username = env("TALU_TEST_SSH_USER");
  tunnelled.SSHTunnelInfo.PrivateKey = env("TALU_TEST_SSH_KEY");
  char tmpl[] = "/tmp/talu-ssh-bench-XXXXXX";
  std::string dataDir = mkdtemp(tmpl);
  PgAdapterOptions options;
  options.dataDirectory = dataDir;

  PgAdapter plain(options), viaSsh(options);
  if (auto ok = plain.Connect({}, direct); !ok) {
    fmt::print(stderr, "connect: {}\n", ok.error().Message());
    return 1;
  }
  if (auto ok = viaSsh.Connect({}, tunnelled); !ok) {
    fmt::print(stderr, "connect through the tunnel: {}\n", ok.error().Message());
    return 1;
  }
  if (!run(plain,
           "DROP TABLE IF EXISTS bench_rows; CREATE TABLE bench_rows AS SELECT g AS id, "
           "'name ' || g AS name, g * 0.5::float8 AS value, "
           "timestamptz '2024-01-01' + g * interval '1 second' AS created "
           "FROM generate_series(1, 1000000) g; ANALYZE bench_rows",
           nullptr)) {
    return 1;
  }
  std::string loadBefore = loadAverage();
  std::vector<double> tunnelTimes, directTimes;
  size_t rows = 0, tunnelRows = 0;
  for (int i = 0; i < kRuns; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    if (!run(plain, kQuery, &rows)) return 1;
    directTimes.push_back(seconds(t0));
    t0 = std::chrono::steady_clock::now();
    if (!run(viaSsh, kQuery, &tunnelRows)) return 1;
    tunnelTimes.push_back(seconds(t0));
  }
  std::vector<double> tunnelConnects, directConnects;
  for (int i = 0; i < kConnects; ++i) {
    PgAdapter a(options), b(options);
    auto t0 = std::chrono::steady_clock::now();
    if (!a.Connect({}, direct)) return 1;
    directConnects.push_back(seconds(t0));
    t0 = std::chrono::steady_clock::now();
    if (!b.Connect({}, tunnelled)) return 1;
    tunnelConnects.push_back(seconds(t0));
    a.CloseConnection();
    b.CloseConnection();
  }
  double t = median(tunnelTimes), d = median(directTimes);
  double tc = median(tunnelConnects), dc = median(directConnects);
  fmt::print(
      "rows: {} direct, {} through the tunnel\n"
      "SELECT * through the SSH tunnel: {:.3f} s, direct: {:.3f} s (medians of {})\n"
      "ratio tunnel/direct: {:.2f}x (target at most 1.5x)\n"
      "connect through the tunnel: {:.1f} ms, direct: {:.1f} ms (medians of {}), ratio {:.1f}x\n"
      "load average before: {}, after: {}\n",
      rows, tunnelRows, t, d, kRuns, t / d, tc * 1000, dc * 1000, kConnects, tc / dc, loadBefore,
      loadAverage());
  run(plain, "DROP TABLE IF EXISTS bench_rows", nullptr);
  plain.CloseConnection();
  viaSsh.CloseConnection();
  std::filesystem::remove_all(dataDir);
  return 0;
}
