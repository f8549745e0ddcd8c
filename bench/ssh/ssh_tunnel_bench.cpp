// RunQuery of `SELECT * FROM bench_rows` (1,000,000 rows of four columns) through PgAdapter over
// an SSH tunnel (the test sshd) against the same query on a direct connection, in the same run,
// alternating; and the time to open a tunnelled connection against a direct one. Medians and
// their ratios, with the machine's load average.
// Needs the test servers: scripts/with-test-services.sh build/bench/ssh/bench_ssh_tunnel
#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../common/bench_pg.h"
#include "../common/bench_timing.h"

namespace {

using namespace talu;
using bench::kPgRowsQuery;
using bench::RunPg;
// Each of the five iterations times the direct query and then the tunnelled one, so both paths see
// about the same machine load.
constexpr int kRuns = 5;
constexpr int kConnects = 9;

}  // namespace

int main() {
  auto test = bench::PgTestConnection();
  // Exit code 2 means no test database is configured, which is kept apart from the code 1 used for
  // failed connections and queries below.
  if (!test) return 2;
  if (bench::Env("TALU_TEST_SSH_PORT").empty()) {
    fmt::print(stderr, "run under scripts/with-test-services.sh\n");
    return 2;
  }
  // The tunnelled connection starts as a copy of the direct one, so both reach the same server,
  // database and credentials and differ only in the SSH fields set next.
  const Connection direct = *test;
  Connection tunnelled = direct;
  tunnelled.EnableSSHTunnelling = true;
  tunnelled.SSHTunnelInfo.Hostname = bench::Env("TALU_TEST_SSH_HOST");
  tunnelled.SSHTunnelInfo.Port = bench::Env("TALU_TEST_SSH_PORT");
  tunnelled.SSHTunnelInfo.Username = bench::Env("TALU_TEST_SSH_USER");
  tunnelled.SSHTunnelInfo.PrivateKey = bench::Env("TALU_TEST_SSH_KEY");
  char tmpl[] = "/tmp/talu-ssh-bench-XXXXXX";
  // mkdtemp fills in the XXXXXX of tmpl in place and returns it; every adapter in this run shares
  // the directory, and it is removed at the end.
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
  // The rows are created once over the direct connection, and both adapters then read that same
  // table.
  if (!RunPg(plain, bench::kPgMakeRows)) return 1;
  std::string loadBefore = bench::LoadAverage();
  std::vector<double> tunnelTimes, directTimes;
  // Row counts are filled in by RunPg and printed side by side, so a tunnel that lost or
  // duplicated rows shows up in the output.
  size_t rows = 0, tunnelRows = 0;
  for (int i = 0; i < kRuns; ++i) {
    auto t0 = bench::Clock::now();
    if (!RunPg(plain, kPgRowsQuery, &rows)) return 1;
    directTimes.push_back(bench::seconds(t0));
    t0 = bench::Clock::now();
    if (!RunPg(viaSsh, kPgRowsQuery, &tunnelRows)) return 1;
    tunnelTimes.push_back(bench::seconds(t0));
  }
  std::vector<double> tunnelConnects, directConnects;
  for (int i = 0; i < kConnects; ++i) {
    // Fresh adapters in each iteration make every Connect open a new connection, and for b a new
    // tunnel; both are closed only after both timings, so closing is never measured.
    PgAdapter a(options), b(options);
    auto t0 = bench::Clock::now();
    if (!a.Connect({}, direct)) return 1;
    directConnects.push_back(bench::seconds(t0));
    t0 = bench::Clock::now();
    if (!b.Connect({}, tunnelled)) return 1;
    tunnelConnects.push_back(bench::seconds(t0));
    a.CloseConnection();
    b.CloseConnection();
  }
  double t = bench::median(tunnelTimes), d = bench::median(directTimes);
  double tc = bench::median(tunnelConnects), dc = bench::median(directConnects);
  fmt::print(
      "rows: {} direct, {} through the tunnel\n"
      "SELECT * through the SSH tunnel: {:.3f} s, direct: {:.3f} s (medians of {})\n"
      "ratio tunnel/direct: {:.2f}x (target at most 1.5x)\n"
      "connect through the tunnel: {:.1f} ms, direct: {:.1f} ms (medians of {}), ratio {:.1f}x\n"
      "load average before: {}, after: {}\n",
      rows, tunnelRows, t, d, kRuns, t / d, tc * 1000, dc * 1000, kConnects, tc / dc, loadBefore,
      bench::LoadAverage());
  // Clean-up after printing; its result is ignored because the measurements are already reported.
  RunPg(plain, "DROP TABLE IF EXISTS bench_rows", nullptr);
  plain.CloseConnection();
  viaSsh.CloseConnection();
  std::filesystem::remove_all(dataDir);
  return 0;
}
