// `SELECT * FROM bench_rows` (1,000,000 rows x 4 columns, streamed pre-encoded by the TDS test
// server of tests/mssql) through the standard-input transport of the real executable: from
// writing the "CSRunQueryMsg" frame to having read the whole "SCQueryResult" frame, against
// FreeTDS's `bsqldb` reading the same batch from the same server in the same run. Also reports
// the peak resident memory of the talu process (VmHWM).
//
// Needs the test servers: bash scripts/with-test-services.sh build/bench/mssql/bench_mssql_query
//   bench_mssql_query [runs] [talu executable]
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../common/bench_stdin_talu.h"
#include "../common/bench_timing.h"

namespace {

using talu::bench::Clock;
using talu::bench::median;
using talu::bench::seconds;
using talu::bench::StdinTalu;

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "bench_mssql_query: %s\n", why.c_str());
  std::exit(1);
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Runs bsqldb on the same batch through a configuration file of its own; returns the bytes it
// printed.
size_t runBsqldb(const std::filesystem::path& dir) {
  auto conf = dir / "freetds.conf";
  std::ofstream(conf) << fmt::format(
      "[bench]\n\thost = {}\n\tport = {}\n\ttds version = 7.4\n\tencryption = require\n"
      "\tca file = {}\n\tclient charset = UTF-8\n",
      env("TALU_TEST_MSSQL_HOST"), env("TALU_TEST_MSSQL_PORT"), env("TALU_TEST_MSSQL_CA"));
  auto sql = dir / "query.sql";
  std::ofstream(sql) << "SELECT * FROM bench_rows\n";
  setenv("FREETDSCONF", conf.c_str(), 1);
  setenv("BENCH_MSSQL_PASSWORD", env("TALU_TEST_MSSQL_PASSWORD").c_str(), 1);
  std::string command =
      fmt::format("bsqldb -S bench -U '{}' -P \"$BENCH_MSSQL_PASSWORD\" -D '{}' -i '{}'",
                  env("TALU_TEST_MSSQL_USER"), env("TALU_TEST_MSSQL_DB"), sql.string());
  FILE* p = popen(command.c_str(), "r");
  if (!p) die("cannot run bsqldb");
  std::vector<char> buffer(1 << 20);
  size_t total = 0;
  for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), p)) > 0;) total += n;
  if (pclose(p) != 0) die("bsqldb failed");
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  std::string exe = argc > 2 ? argv[2] : TALU_EXE;
  if (env("TALU_TEST_MSSQL_PORT").empty()) {
    std::printf("skipped: no TDS test server (run under scripts/with-test-services.sh)\n");
    return 0;
  }
  setenv("SSL_CERT_FILE", env("TALU_TEST_MSSQL_CA").c_str(), 1);
  auto dataDir = std::filesystem::temp_directory_path() / fmt::format("talu-bench-{}", getpid());
  std::filesystem::create_directories(dataDir);
  std::vector<double> ours, baseline;
  size_t resultBytes = 0, bsqldbBytes = 0, peak = 0;
  for (int i = 0; i < runs; ++i) {
    {
      StdinTalu t(exe, dataDir.string());
      auto sessionId = t.SaveAndOpen({{"name", "bench"},
                                      {"database_type", "mssql"},
                                      {"hostname", env("TALU_TEST_MSSQL_HOST")},
                                      {"port", env("TALU_TEST_MSSQL_PORT")},
                                      {"username", env("TALU_TEST_MSSQL_USER")},
                                      {"password", env("TALU_TEST_MSSQL_PASSWORD")},
                                      {"initial_database", env("TALU_TEST_MSSQL_DB")}});
      std::string payload;
      auto start = Clock::now();
      t.Query(sessionId, "SELECT * FROM bench_rows", payload);
      ours.push_back(seconds(start));
      resultBytes = payload.size();
      peak = std::max(peak, t.PeakRss());
    }
    auto start = Clock::now();
    bsqldbBytes = runBsqldb(dataDir);
    baseline.push_back(seconds(start));
  }
  std::filesystem::remove_all(dataDir);
  double a = median(ours), b = median(baseline);
  std::printf("talu stdin CSRunQueryMsg -> SCQueryResult (1,000,000 rows x 4): median %.3f s\n", a);
  std::printf("bsqldb same batch, same server:                          median %.3f s\n", b);
  std::printf("time ratio: %.2fx\n", a / b);
  std::printf("SCQueryResult frame %.1f MiB, bsqldb output %.1f MiB\n", resultBytes / 1048576.0,
              bsqldbBytes / 1048576.0);
  std::printf("talu peak resident memory %.1f MiB\n", peak / 1048576.0);
  return 0;
}
