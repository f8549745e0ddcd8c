// The SQLite adapter's RunQuery on `SELECT *` of a table of 1,000,000 rows and 8 columns,
// from the call to the delivered result, against the engine's own `sqlite3 -json` on the same
// query in the same run. Prints medians of repeated runs, wall-clock and processor time, and
// their ratios (processor time stays meaningful on a busy machine).
//
//   bench_sqlite_run_query [database path] [rows] [runs]
#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../common/bench_sqlite.h"
#include "../common/bench_timing.h"
#include "adapters/sqlite/sqlite_adapter.h"

namespace {

using talu::bench::Clock;
using talu::bench::cpuSeconds;
using talu::bench::median;
using talu::bench::seconds;

struct Keep : talu::QueryResultHandler {
  size_t rows = 0;
  void OnQueryResult(const std::string&, talu::QueryResult result) override {
    if (!result.Success) {
      std::fprintf(stderr, "query failed: %s\n", result.ErrorMessage.c_str());
      std::exit(1);
    }
    rows = result.ResultSet->front().Data->size();
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string path = argc > 1 ? argv[1] : "/tmp/talu-bench-sqlite-1m.db";
  int rows = argc > 2 ? std::atoi(argv[2]) : 1000000;
  int runs = argc > 3 ? std::atoi(argv[3]) : 5;
  talu::bench::MakeQueryTable(path, rows);

  talu::SqliteAdapter adapter;
  talu::Connection connection;
  connection.InitialDatabase = path;
  if (!adapter.Connect({}, connection)) return 1;
  talu::Query query;
  query.Id = "q";
  query.Content = "SELECT * FROM t";

  std::vector<double> ours, engine, oursCpu, engineCpu;
  std::string command = fmt::format("sqlite3 -json '{}' 'SELECT * FROM t' > /dev/null", path);
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    double cpu = cpuSeconds(RUSAGE_SELF);
    {
      Keep keep;
      adapter.RunQuery(query, keep);
      if (keep.rows != static_cast<size_t>(rows)) return 1;
    }  // the result is freed inside the measured time, as a delivered result would be
    ours.push_back(seconds(start));
    oursCpu.push_back(cpuSeconds(RUSAGE_SELF) - cpu);
    start = Clock::now();
    cpu = cpuSeconds(RUSAGE_CHILDREN);
    if (std::system(command.c_str()) != 0) return 1;
    engine.push_back(seconds(start));
    engineCpu.push_back(cpuSeconds(RUSAGE_CHILDREN) - cpu);
  }
  double a = median(ours), b = median(engine);
  double ac = median(oursCpu), bc = median(engineCpu);
  std::printf("RunQuery SELECT * (%d rows x 8): median %.3f s wall, %.3f s processor\n", rows, a,
              ac);
  std::printf("sqlite3 -json same query:        median %.3f s wall, %.3f s processor\n", b, bc);
  std::printf("ratio: %.2f wall, %.2f processor\n", a / b, ac / bc);
  (void)adapter.CloseConnection();
  return 0;
}
