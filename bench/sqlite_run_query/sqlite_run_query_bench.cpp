// The SQLite adapter's RunQuery on `SELECT *` of a table of 1,000,000 rows and 8 columns,
// from the call to the delivered result, against the engine's own `sqlite3 -json` on the same
// query in the same run. Prints medians of repeated runs, wall-clock and processor time, and
// their ratios (processor time stays meaningful on a busy machine).
//
//   bench_sqlite_run_query [database path] [rows] [runs]
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "../common/bench_timing.h"
#include "adapters/sqlite/sqlite_adapter.h"

namespace {

using talu::bench::Clock;
using talu::bench::cpuSeconds;
using talu::bench::median;
using talu::bench::seconds;

void makeDatabase(const std::string& path, int rows) {
  if (std::filesystem::exists(path)) return;
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db,
               "CREATE TABLE t(id INTEGER PRIMARY KEY, a INTEGER, b REAL, c TEXT, d TEXT, "
               "e INTEGER, f TEXT, g REAL); BEGIN;",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?,?,?,?,?)", -1, &st, nullptr);
  for (int i = 0; i < rows; ++i) {
    std::string c = fmt::format("name {} <{}>", i, i % 97);
    std::string d = fmt::format("city-{}", i * 7 % 10007);
    sqlite3_bind_int(st, 1, i);
    sqlite3_bind_int(st, 2, i * 31 % 100000);
    sqlite3_bind_double(st, 3, i / 7.0);
    sqlite3_bind_text(st, 4, c.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 5, d.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 6, i % 3);
    sqlite3_bind_text(st, 7, i % 5 ? "plain text value" : "caf\xC3\xA9", -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(st, 8, i * 1.5);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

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
  makeDatabase(path, rows);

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
