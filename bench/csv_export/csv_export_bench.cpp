// CSV export of a table of 1,000,000 rows and 8 columns as the workspace runs it (the SQLite
// adapter's GetTableData of the whole table, then the CSV exporter), against the engine's own
// `sqlite3 -csv -header` writing the same table to a file, in the same run. Prints medians of
// repeated runs, wall-clock and processor time, and their ratios.
//
//   bench_csv_export [database path] [rows] [runs]
#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../common/bench_timing.h"
#include "adapters/sqlite/sqlite_adapter.h"
#include "exporters/csv_exporter.h"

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
    // Some cells need quotes (commas, quotes, a leading blank), as real tables have.
    std::string c = fmt::format("name {}, <{}>", i, i % 97);
    std::string d = i % 11 ? fmt::format("city-{}", i * 7 % 10007) : " \"quoted\" city";
    sqlite3_bind_int(st, 1, i);
    sqlite3_bind_int(st, 2, i * 31 % 100000);
    sqlite3_bind_double(st, 3, i / 8.0);
    sqlite3_bind_text(st, 4, c.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 5, d.c_str(), -1, SQLITE_TRANSIENT);
    if (i % 3)
      sqlite3_bind_int(st, 6, i % 3);
    else
      sqlite3_bind_null(st, 6);
    sqlite3_bind_text(st, 7, i % 5 ? "plain text value" : "caf\xC3\xA9", -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(st, 8, i * 1.5);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// Exports the table as the workspace does: the rows go to the file while they are read.
struct ExportOnResult : talu::TableDataResultHandler {
  talu::ExportInfo request;
  talu::ExportResult result;
  void OnTableDataResult(talu::TableData data) override {
    std::fprintf(stderr, "the export was not streamed\n");
    std::exit(1);
  }
  std::unique_ptr<talu::ResultRowSink> OpenTableRowSink(const std::string&,
                                                        const std::string&) override {
    return std::make_unique<talu::CsvExportStream>(request);
  }
  void OnStreamedTableData(talu::TableData data,
                           std::unique_ptr<talu::ResultRowSink> rows) override {
    std::optional<std::string> error;
    if (!data.Success) error = data.ErrorMessage;
    result = static_cast<talu::CsvExportStream&>(*rows).Finish(data.TotalRows, error);
  }
};

// This process's peak resident memory since the last reset, in MiB.
double peakMiB() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  char line[256];
  long kb = -1;
  while (f && std::fgets(line, sizeof line, f)) {
    if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
  }
  if (f) std::fclose(f);
  return kb / 1024.0;
}
void resetPeak() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = argc > 1 ? argv[1] : "/tmp/talu-bench-csv-1m.db";
  int rows = argc > 2 ? std::atoi(argv[2]) : 1000000;
  int runs = argc > 3 ? std::atoi(argv[3]) : 5;
  makeDatabase(path, rows);
  std::string ourFile = path + ".talu.csv";
  std::string engineFile = path + ".sqlite3.csv";

  talu::SqliteAdapter adapter;
  talu::Connection connection;
  connection.InitialDatabase = path;
  if (!adapter.Connect({}, connection)) return 1;

  const std::string loadBefore = talu::bench::LoadAverage();
  std::vector<double> ours, engine, oursCpu, engineCpu;
  std::string command =
      fmt::format("sqlite3 -csv -header '{}' 'SELECT * FROM t' > '{}'", path, engineFile);
  double peak = 0;
  for (int i = 0; i < runs; ++i) {
    resetPeak();
    double before = peakMiB();
    auto start = Clock::now();
    double cpu = cpuSeconds(RUSAGE_SELF);
    {
      ExportOnResult handler;
      handler.request = {"q", "", ourFile, "csv", {}};
      adapter.GetTableData({}, "t", {}, 0, -1, handler, "s", "q");
      if (!handler.result.Success) {
        std::fprintf(stderr, "export failed: %s\n", handler.result.Message.c_str());
        return 1;
      }
    }  // the table data is freed inside the measured time, as the workspace frees it
    ours.push_back(seconds(start));
    oursCpu.push_back(cpuSeconds(RUSAGE_SELF) - cpu);
    peak = std::max(peak, peakMiB() - before);
    start = Clock::now();
    cpu = cpuSeconds(RUSAGE_CHILDREN);
    if (std::system(command.c_str()) != 0) return 1;
    engine.push_back(seconds(start));
    engineCpu.push_back(cpuSeconds(RUSAGE_CHILDREN) - cpu);
  }
  double a = median(ours), b = median(engine);
  double ac = median(oursCpu), bc = median(engineCpu);
  std::printf(
      "CSV export (%d rows x 8), read + write: median %.3f s wall, %.3f s processor, "
      "%ju bytes\n",
      rows, a, ac, static_cast<uintmax_t>(std::filesystem::file_size(ourFile)));
  std::printf(
      "sqlite3 -csv -header > file:          median %.3f s wall, %.3f s processor, "
      "%ju bytes\n",
      b, bc, static_cast<uintmax_t>(std::filesystem::file_size(engineFile)));
  std::printf("ratio: %.2f wall, %.2f processor (target at most 1.1)\n", a / b, ac / bc);
  std::printf("export peak memory above the process's resting size: %.1f MiB for %d rows\n", peak,
              rows);
  std::printf("load average before: %s, after: %s\n", loadBefore.c_str(),
              talu::bench::LoadAverage().c_str());
  std::filesystem::remove(ourFile);
  std::filesystem::remove(engineFile);
  (void)adapter.CloseConnection();
  return 0;
}
