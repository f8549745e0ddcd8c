// `SELECT *` of a 1,000,000-row, 8-column SQLite table through the standard-input transport of
// the real executable: from writing the "CSRunQueryMsg" frame to having read the whole
// "SCQueryResult" frame, against `sqlite3 -json` on the same query in the same run. Also reports
// the peak resident memory of the talu process (VmHWM) against the size of the JSON result.
//
//   bench_stdin_query [database path] [rows] [runs] [talu executable]
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../common/bench_sqlite.h"
#include "../common/bench_stdin_talu.h"
#include "../common/bench_timing.h"

namespace {

using talu::bench::Clock;
using talu::bench::Die;
using talu::bench::median;
using talu::bench::seconds;

// Runs `sqlite3 -json` and returns the number of bytes it printed.
size_t runEngine(const std::string& path) {
  std::string command = fmt::format("sqlite3 -json '{}' 'SELECT * FROM t'", path);
  FILE* p = popen(command.c_str(), "r");
  if (!p) Die("cannot run sqlite3");
  std::vector<char> buffer(1 << 20);
  size_t total = 0;
  for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), p)) > 0;) total += n;
  if (pclose(p) != 0) Die("sqlite3 failed");
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = argc > 1 ? argv[1] : "/tmp/talu-bench-sqlite-1m.db";
  int rows = argc > 2 ? std::atoi(argv[2]) : 1000000;
  int runs = argc > 3 ? std::atoi(argv[3]) : 5;
  std::string exe = argc > 4 ? argv[4] : TALU_EXE;
  talu::bench::MakeQueryTable(path, rows);

  auto dataDir = std::filesystem::temp_directory_path() / fmt::format("talu-bench-{}", getpid());
  std::filesystem::create_directories(dataDir);
  const std::string loadBefore = talu::bench::LoadAverage();
  std::vector<double> ours, engine;
  size_t resultBytes = 0, engineBytes = 0, peak = 0;
  for (int i = 0; i < runs; ++i) {
    {
      // A fresh process per run, so that its peak memory is this run's.
      talu::bench::StdinTalu t(exe, dataDir.string());
      auto session = t.SaveAndOpen(
          {{"name", "bench"}, {"database_type", "sqlite"}, {"initial_database", path}});
      size_t before = t.PeakRss();
      auto start = Clock::now();
      std::string payload;
      t.Query(session, "SELECT * FROM t", payload);
      ours.push_back(seconds(start));
      resultBytes = payload.size();
      peak = std::max(peak, t.PeakRss());
      if (i == 0) std::printf("talu before the query: %.1f MiB resident\n", before / 1048576.0);
    }
    auto start = Clock::now();
    engineBytes = runEngine(path);
    engine.push_back(seconds(start));
  }
  std::filesystem::remove_all(dataDir);

  double a = median(ours), b = median(engine);
  std::printf("talu stdin CSRunQueryMsg -> SCQueryResult (%d rows x 8): median %.3f s\n", rows, a);
  std::printf("sqlite3 -json same query:                            median %.3f s\n", b);
  std::printf("time ratio: %.2fx\n", a / b);
  std::printf("SCQueryResult frame %.1f MiB, sqlite3 -json output %.1f MiB\n",
              resultBytes / 1048576.0, engineBytes / 1048576.0);
  std::printf("talu peak resident memory %.1f MiB = %.2fx the result frame\n", peak / 1048576.0,
              static_cast<double>(peak) / static_cast<double>(resultBytes));
  std::printf("load average before: %s, after: %s\n", loadBefore.c_str(),
              talu::bench::LoadAverage().c_str());
  return 0;
}
