// `SELECT *` of a 1,000,000-row, 8-column SQLite table through the standard-input transport of
// the real executable: from writing the "CSRunQueryMsg" frame to having read the whole
// "SCQueryResult" frame, against `sqlite3 -json` on the same query in the same run. Also reports
// the peak resident memory of the talu process (VmHWM) against the size of the JSON result.
//
//   bench_stdin_query [database path] [rows] [runs] [talu executable]
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../common/bench_sqlite.h"
#include "../common/bench_timing.h"

namespace {

using talu::bench::Clock;
using talu::bench::median;
using talu::bench::seconds;
namespace json = boost::json;

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "bench_stdin_query: %s\n", why.c_str());
  std::exit(1);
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

// Runs `sqlite3 -json` and returns the number of bytes it printed.
size_t runEngine(const std::string& path) {
  std::string command = fmt::format("sqlite3 -json '{}' 'SELECT * FROM t'", path);
  FILE* p = popen(command.c_str(), "r");
  if (!p) die("cannot run sqlite3");
  std::vector<char> buffer(1 << 20);
  size_t total = 0;
  for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), p)) > 0;) total += n;
  if (pclose(p) != 0) die("sqlite3 failed");
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = argc > 1 ? argv[1] : "/tmp/talu-bench-sqlite-1m.db";
  int rows = argc > 2 ? std::atoi(argv[2]) : 1000000;
  int runs = argc > 3 ? std::atoi(argv[3]) : 3;
  std::string exe = argc > 4 ? argv[4] : TALU_EXE;
  talu::bench::MakeQueryTable(path, rows);

  auto dataDir = std::filesystem::temp_directory_path() / fmt::format("talu-bench-{}", getpid());
  std::filesystem::create_directories(dataDir);
  std::vector<double> ours, engine;
  size_t resultBytes = 0, engineBytes = 0, peak = 0;
  for (int i = 0; i < runs; ++i) {
    {
      // A fresh process per run, so that its peak memory is this run's.
      Talu t(exe, dataDir.string());
      t.Send({{"type", "CSSaveConnectionMsg"},
              {"messageId", "save"},
              {"connection",
               {{"id", ""},
                {"name", "bench"},
                {"database_type", "sqlite"},
                {"initial_database", path}}},
              {"connectAfterSave", false}});
      auto saved = t.Expect("SCSaveConnectionResponse");
      if (saved["success"] != true) die("saving the connection failed");
      t.Send({{"type", "CSOpenConnectionMsg"},
              {"messageId", "open"},
              {"connectionId", saved["connectionId"]}});
      auto opened = t.Expect("SCOpenConnectionResultMsg");
      if (opened["success"] != true) die("opening the connection failed");
      size_t before = t.PeakRss();

      auto start = Clock::now();
      t.Send({{"type", "CSRunQueryMsg"},
              {"messageId", "run"},
              {"sessionId", opened["sessionId"]},
              {"query", "SELECT * FROM t"}});
      std::string payload;
      for (;;) {
        t.Next(payload);
        if (payload.starts_with(R"({"messageType":"SCQueryResult",)")) break;
      }
      ours.push_back(seconds(start));
      if (payload.find(R"("success":true)") == std::string::npos) die("the query failed");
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
  return 0;
}
