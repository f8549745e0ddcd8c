// Encoding a large query result: 1,000,000 rows of 8 columns written as the "SCQueryResult"
// payload, against `sqlite3 -json` writing the same rows. Prints medians of repeated runs and
// their ratio, and the peak memory of the encoding beside the size of its output.
//
//   bench_json_encode [rows] [runs]
#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../common/bench_timing.h"
#include "core/json_codec.h"
#include "core/records_json.h"

namespace {

using Clock = std::chrono::steady_clock;

// Peak resident set size of the calling process so far, in kilobytes on Linux. It only rises, so
// two readings bound how far the work between them pushed the peak.
long MaxRssKb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// The path carries the row count (see main), so a file left from an earlier run with the same
// count is reused as is and is only built on the first run.
void MakeDatabase(const std::string& path, int rows) {
  if (std::filesystem::exists(path)) return;
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  // BEGIN is sent with the schema so every insert lands in one transaction, committed after the
  // loop. Without it each step would commit on its own.
  sqlite3_exec(db,
               "CREATE TABLE t(id INTEGER PRIMARY KEY, a INTEGER, b REAL, c TEXT, d TEXT, "
               "e INTEGER, f TEXT, g REAL); BEGIN;",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?,?,?,?,?)", -1, &st, nullptr);
  for (int i = 0; i < rows; ++i) {
    // e.g. i = 10 gives c "name 10 <10>" and d "city-70", and, as 10 % 5 is 0, f is the string
    // with a two-byte UTF-8 character and double quotes. Every fifth row carries characters the
    // JSON encoder must escape.
    std::string c = fmt::format("name {} <{}>", i, i % 97);
    std::string d = fmt::format("city-{}", i * 7 % 10007);
    std::string f = i % 5 ? "plain text value" : "caf\xC3\xA9 \"quoted\"";
    sqlite3_bind_int(st, 1, i);
    sqlite3_bind_int(st, 2, i * 31 % 100000);
    sqlite3_bind_double(st, 3, i / 7.0);
    // SQLITE_TRANSIENT makes SQLite copy the text, which is needed since c, d and f are destroyed
    // at the end of each iteration.
    sqlite3_bind_text(st, 4, c.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 5, d.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 6, i % 3);
    sqlite3_bind_text(st, 7, f.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(st, 8, i * 1.5);
    sqlite3_step(st);
    // Reset lets the one prepared statement serve every row; all eight parameters are bound again
    // before each step.
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// Builds the result in memory with each cell in SQLite's text form, whatever its column type; NULL
// cells become empty strings.
talu::QueryResult LoadResult(const std::string& path) {
  talu::QueryResult r;
  r.SessionId = "bench";
  r.QueryId = "q";
  r.Success = true;
  talu::QueryResultItem item;
  item.Columns.emplace();
  item.ColumnTypes.emplace();
  item.Data.emplace();
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT * FROM t", -1, &st, nullptr);
  int n = sqlite3_column_count(st);
  for (int i = 0; i < n; ++i) {
    item.Columns->push_back(sqlite3_column_name(st, i));
    // decltype gives the type declared in the CREATE TABLE, such as "INTEGER" or "REAL".
    item.ColumnTypes->push_back({sqlite3_column_decltype(st, i)});
  }
  // One builder is reused for all rows: each row gets n Add calls, then Finish yields the row
  // stored in Data.
  talu::CellRowBuilder row;
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int i = 0; i < n; ++i) {
      auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      row.Add(t ? t : "");
    }
    item.Data->push_back({row.Finish()});
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  r.AddItemToResultSet(std::move(item));
  return r;
}

// Runs one encoding in a child process so that its peak memory is its own.
struct EncodeRun {
  double seconds;
  long rssBeforeKb;
  long rssAfterKb;
  size_t bytes;
};

// The child loads, then reads its peak before and after encoding, so rssAfterKb minus rssBeforeKb
// is how far encoding raised the peak beyond loading, and zero if encoding stayed under it. The
// result returns as the raw bytes of EncodeRun, a layout parent and child share as the same
// binary.
EncodeRun EncodeInChild(const std::string& path) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  pid_t pid = fork();
  if (pid == 0) {
    auto result = LoadResult(path);
    EncodeRun run{};
    run.rssBeforeKb = MaxRssKb();
    auto t0 = Clock::now();
    std::string out = talu::json::Encode(result);
    run.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    run.rssAfterKb = MaxRssKb();
    run.bytes = out.size();
    // _exit skips exit handlers and stdio flushing in the forked copy, so output buffered before
    // the fork is not written twice.
    if (write(fds[1], &run, sizeof run) != sizeof run) _exit(1);
    _exit(0);
  }
  // The parent closes its write end so that, if the child dies without writing, read sees end of
  // file and the size check aborts instead of blocking.
  close(fds[1]);
  EncodeRun run{};
  if (read(fds[0], &run, sizeof run) != sizeof run) std::abort();
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return run;
}

// Times fork, exec and the whole sqlite3 run. wait4 fills ru with the child's own usage, whose
// ru_maxrss is reported as sqlite3's peak memory.
double SqliteJsonSeconds(const std::string& path, long* rssKb) {
  auto t0 = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    // Output goes to /dev/null so the time is producing the JSON, not writing it to a terminal.
    std::freopen("/dev/null", "w", stdout);
    execlp("sqlite3", "sqlite3", "-json", path.c_str(), "SELECT * FROM t", nullptr);
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  *rssKb = ru.ru_maxrss;
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
  int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  std::string path =
      (std::filesystem::temp_directory_path() / fmt::format("talu-bench-{}.sqlite", rows)).string();
  MakeDatabase(path, rows);
  std::vector<double> ours, theirs;
  EncodeRun last{};
  long sqliteRss = 0;
  for (int i = 0; i < runs; ++i) {
    // Each run uses a new child. Only the last run's memory and size are kept, while every run's
    // time feeds the medians.
    last = EncodeInChild(path);
    ours.push_back(last.seconds);
    theirs.push_back(SqliteJsonSeconds(path, &sqliteRss));
  }
  double a = talu::bench::median(ours), b = talu::bench::median(theirs);
  double outMb = static_cast<double>(last.bytes) / (1 << 20);
  // e.g. peaks of 900000 KB before and 1104800 KB after give 200 MiB added; with 100 MiB of
  // output, the last line prints 2.00x.
  double extraMb = static_cast<double>(last.rssAfterKb - last.rssBeforeKb) / 1024;
  fmt::print("rows {} x 8 columns, {} runs (medians)\n", rows, runs);
  fmt::print("  talu encode:      {:.3f} s   output {:.1f} MiB\n", a, outMb);
  fmt::print("  sqlite3 -json:    {:.3f} s   peak RSS {:.1f} MiB\n", b, sqliteRss / 1024.0);
  fmt::print("  time ratio talu/sqlite3: {:.2f}x\n", a / b);
  fmt::print("  memory added by encoding: {:.1f} MiB = {:.2f}x the output size\n", extraMb,
             extraMb / outMb);
  return 0;
}
