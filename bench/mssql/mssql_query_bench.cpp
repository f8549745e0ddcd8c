// `SELECT * FROM bench_rows` (1,000,000 rows x 4 columns, streamed pre-encoded by the TDS test
// server of tests/mssql) through the standard-input transport of the real executable: from
// writing the "CSRunQueryMsg" frame to having read the whole "SCQueryResult" frame, against
// FreeTDS's `bsqldb` reading the same batch from the same server in the same run. Also reports
// the peak resident memory of the talu process (VmHWM).
//
// Needs the test servers: bash scripts/with-test-services.sh build/bench/mssql/bench_mssql_query
//   bench_mssql_query [runs] [talu executable]
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../common/bench_timing.h"

namespace {

using talu::bench::Clock;
using talu::bench::median;
using talu::bench::seconds;
namespace json = boost::json;

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "bench_mssql_query: %s\n", why.c_str());
  std::exit(1);
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The talu process, spoken to in frames: "<decimal length>$<payload>".
class Talu {
 public:
  Talu(const std::string& exe, const std::string& dataDir) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) die("pipe failed");
    pid_ = fork();
    if (pid_ < 0) die("fork failed");
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 2);
      close(in[1]);
      close(out[0]);
      execl(exe.c_str(), exe.c_str(), "-data-dir", dataDir.c_str(), "-log-dir", "tty", "-log-level",
            "error", "server", "-adapter", "stdin", nullptr);
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = fdopen(out[0], "rb");
  }
  ~Talu() {
    close(in_);
    fclose(out_);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

  void Send(const json::object& message) {
    std::string payload = json::serialize(message);
    std::string frame = fmt::format("{}${}", payload.size(), payload);
    for (size_t done = 0; done < frame.size();) {
      ssize_t n = write(in_, frame.data() + done, frame.size() - done);
      if (n <= 0) die("write to talu failed");
      done += static_cast<size_t>(n);
    }
  }

  // The next frame's payload, read into `payload` (kept between calls to reuse its memory).
  void Next(std::string& payload) {
    size_t length = 0;
    for (int c; (c = std::fgetc(out_)) != '$';) {
      if (c == EOF || c < '0' || c > '9') die("talu ended or sent a malformed frame");
      length = length * 10 + static_cast<size_t>(c - '0');
    }
    payload.resize(length);
    if (length && std::fread(payload.data(), 1, length, out_) != length) die("short frame");
  }

  // Reads frames until one of `type` arrives; returns it parsed (small frames only).
  json::object Expect(const std::string& type) {
    std::string payload;
    for (;;) {
      Next(payload);
      auto v = json::parse(payload).as_object();
      if (v["messageType"] == type.c_str()) return v;
    }
  }

  // Peak resident memory of the process so far, in bytes.
  size_t PeakRss() const {
    std::ifstream status(fmt::format("/proc/{}/status", pid_));
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  FILE* out_ = nullptr;
};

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
      Talu t(exe, dataDir.string());
      t.Send({{"type", "CSSaveConnectionMsg"},
              {"messageId", "save"},
              {"connection",
               {{"id", ""},
                {"name", "bench"},
                {"database_type", "mssql"},
                {"hostname", env("TALU_TEST_MSSQL_HOST")},
                {"port", env("TALU_TEST_MSSQL_PORT")},
                {"username", env("TALU_TEST_MSSQL_USER")},
                {"password", env("TALU_TEST_MSSQL_PASSWORD")},
                {"initial_database", env("TALU_TEST_MSSQL_DB")}}},
              {"connectAfterSave", false}});
      auto saved = t.Expect("SCSaveConnectionResponse");
      if (saved["success"] != true) die("saving the connection failed");
      t.Send({{"type", "CSOpenConnectionMsg"},
              {"messageId", "open"},
              {"connectionId", saved["connectionId"]}});
      auto opened = t.Expect("SCOpenConnectionResultMsg");
      if (opened["success"] != true) die("opening the connection failed");
      auto start = Clock::now();
      t.Send({{"type", "CSRunQueryMsg"},
              {"messageId", "run"},
              {"sessionId", opened["sessionId"]},
              {"query", "SELECT * FROM bench_rows"}});
      std::string payload;
      for (;;) {
        t.Next(payload);
        if (payload.starts_with(R"({"messageType":"SCQueryResult",)")) break;
      }
      ours.push_back(seconds(start));
      if (payload.find(R"("success":true)") == std::string::npos) die("the query failed");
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
