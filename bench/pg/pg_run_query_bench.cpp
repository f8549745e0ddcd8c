// `SELECT * FROM bench_rows` (1,000,000 rows of four columns) three ways, alternating in the same
// run: `psql --csv` (the baseline), RunQuery through PgAdapter, and the whole way through the
// standard-input transport of the real executable (from writing the "CSRunQueryMsg" frame to
// having read the "SCQueryResult" frame). Medians of 5 runs, their ratios to the baseline, the
// executable's peak resident memory against the result frame, and the machine's load average.
// Needs the test server: scripts/with-test-services.sh build/bench/pg/bench_pg_run_query
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../common/bench_pg.h"
#include "../common/bench_stdin_talu.h"
#include "../common/bench_timing.h"

namespace {

using namespace talu;
using bench::kPgRowsQuery;
constexpr int kRuns = 5;

}  // namespace

int main(int argc, char** argv) {
  const std::string exe = argc > 1 ? argv[1] : TALU_EXE;
  auto c = bench::PgTestConnection();
  if (!c) return 2;
  PgAdapter adapter;
  if (auto ok = adapter.Connect({}, *c); !ok) {
    fmt::print(stderr, "connect: {}\n", ok.error().Message());
    return 1;
  }
  if (!bench::RunPg(adapter, bench::kPgMakeRows)) return 1;
  setenv("PGPASSWORD", c->Password.c_str(), 1);
  std::string psql =
      fmt::format("psql -X -q --csv -h {} -p {} -U {} -d {} -c '{}' > /dev/null", c->Hostname,
                  c->Port, c->Username, c->InitialDatabase, kPgRowsQuery);
  const auto dataDir =
      std::filesystem::temp_directory_path() / fmt::format("talu-pg-bench-{}", getpid());
  std::filesystem::create_directories(dataDir);
  const boost::json::object saved{{"name", "bench"},
                                  {"database_type", "postgres"},
                                  {"hostname", c->Hostname},
                                  {"port", c->Port},
                                  {"username", c->Username},
                                  {"password", c->Password},
                                  {"initial_database", c->InitialDatabase},
                                  {"ssl_mode", "disable"}};

  const std::string loadBefore = bench::LoadAverage();
  std::vector<double> adapterTimes, transportTimes, psqlTimes;
  size_t rows = 0, frameBytes = 0, peak = 0;
  for (int i = 0; i < kRuns; ++i) {
    auto t0 = bench::Clock::now();
    if (std::system(psql.c_str()) != 0) return 1;
    psqlTimes.push_back(bench::seconds(t0));
    t0 = bench::Clock::now();
    if (!bench::RunPg(adapter, kPgRowsQuery, &rows)) return 1;
    adapterTimes.push_back(bench::seconds(t0));
    {
      // A fresh process per run, so that its peak memory is this run's.
      bench::StdinTalu talu(exe, dataDir.string());
      auto session = talu.SaveAndOpen(saved);
      std::string payload;
      t0 = bench::Clock::now();
      talu.Query(session, kPgRowsQuery, payload);
      transportTimes.push_back(bench::seconds(t0));
      frameBytes = payload.size();
      peak = std::max(peak, talu.PeakRss());
    }
  }
  std::filesystem::remove_all(dataDir);
  const double a = bench::median(adapterTimes), t = bench::median(transportTimes),
               b = bench::median(psqlTimes);
  fmt::print(
      "rows: {}, medians of {}\n"
      "psql --csv:                           {:.3f} s (baseline)\n"
      "PgAdapter RunQuery:                   {:.3f} s  ratio {:.2f}x\n"
      "stdin CSRunQueryMsg -> SCQueryResult: {:.3f} s  ratio {:.2f}x\n"
      "SCQueryResult frame {:.1f} MiB, talu peak resident memory {:.1f} MiB = {:.2f}x the frame\n"
      "load average before: {}, after: {}\n",
      rows, kRuns, b, a, a / b, t, t / b, frameBytes / 1048576.0, peak / 1048576.0,
      static_cast<double>(peak) / static_cast<double>(frameBytes ? frameBytes : 1), loadBefore,
      bench::LoadAverage());
  adapter.CloseConnection();
  return 0;
}
