// The extension host against the real executable (`talu server -adapter stdin`):
//  1. start-up to the handshake reply with no extension folder (the baseline) and with ten
//     extension folders to load; medians of 20 runs each, interleaved, and their ratio; with
//     TALU_BASELINE_BIN set to an executable built without the extension host, that one is
//     timed too, interleaved, as the baseline of the host's cost;
//  2. "CSRunExtensionScriptMsg" to the script's first "SCExtensionMessage": the first run of a
//     process (the engine is loaded then) and later runs (a new interpreter each);
//  3. the round trip "CSExtensionMessage" -> onmessage -> postMessage -> push, p50 and p99 of
//     2000;
//  4. resident memory per running interpreter: ten interpreters against one.
// Prints the machine's load average with the figures.
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../common/bench_timing.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "bench_extensions: %s\n", why.c_str());
  std::_Exit(2);
}

double Ms(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * (v.size() - 1))];
}

void WriteFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// A data directory with `n` extensions "e0".."e<n-1>" whose script posts "ready" and echoes.
fs::path DataDir(const std::string& name, int n) {
  auto dir = fs::temp_directory_path() / ("talu-bench-ext-" + std::to_string(getpid()) + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (int i = 0; i < n; ++i) {
    std::string id = "e" + std::to_string(i);
    auto folder = dir / "extensions" / "dev" / id;
    WriteFile(folder / "info.json", R"({"id":")" + id + R"(","name":"n","version":"1"})");
    WriteFile(folder / "web.js", R"(
postMessage({extensionId: __extensionId, type: "ready", data: {}});
onmessage = function (e) { postMessage({extensionId: __extensionId, type: "echo", data: {t: e.data}}); };
)");
  }
  return dir;
}

class Child {
 public:
  explicit Child(const fs::path& dataDir, const char* bin = TALU_BIN_PATH) {
    int in[2], out[2];
    if (pipe(in) || pipe(out)) Die("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 2);
      close(in[1]);
      close(out[0]);
      execl(bin, "talu", "-data-dir", dataDir.c_str(), "-log-dir", "tty", "server", "-adapter",
            "stdin", nullptr);
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~Child() {
    close(in_);
    close(out_);
    waitpid(pid_, nullptr, 0);
  }
  void Send(const std::string& msg) {
    std::string frame = std::to_string(msg.size()) + "$" + msg;
    if (write(in_, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) Die("write");
  }
  // The next frame's payload.
  std::string Next() {
    for (;;) {
      auto dollar = buf_.find('$');
      if (dollar != std::string::npos) {
        size_t len = std::stoul(buf_.substr(0, dollar));
        if (buf_.size() >= dollar + 1 + len) {
          std::string payload = buf_.substr(dollar + 1, len);
          buf_.erase(0, dollar + 1 + len);
          return payload;
        }
      }
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 30000) <= 0) Die("no answer from talu");
      char chunk[65536];
      ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) Die("talu ended");
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }
  // Reads frames until one contains `text`.
  std::string Until(const std::string& text) {
    for (;;) {
      auto f = Next();
      if (f.find(text) != std::string::npos) return f;
    }
  }
  long RssKiB() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buf_;
};

double HandshakeMs(const fs::path& dir, const char* bin = TALU_BIN_PATH) {
  auto t0 = Clock::now();
  Child c(dir, bin);
  c.Send(R"({"type":"CSHandShakeMsg","messageId":"h"})");
  c.Until("SCHandShakeResponse");
  return Ms(t0);
}

std::string Run(const std::string& id) {
  return R"({"type":"CSRunExtensionScriptMsg","messageId":"r","extensionId":")" + id + R"("})";
}

}  // namespace

int main() {
  fmt::print("load average at start: {}\n", talu::bench::LoadAverage());

  auto none = DataDir("none", 0);
  auto ten = DataDir("ten", 10);

  // 1. Start-up, interleaved so that both see the same machine.
  const char* baselineBin = std::getenv("TALU_BASELINE_BIN");
  std::vector<double> base, with, other;
  HandshakeMs(none);  // warm the page cache
  if (baselineBin) HandshakeMs(none, baselineBin);
  for (int i = 0; i < 20; ++i) {
    base.push_back(HandshakeMs(none));
    with.push_back(HandshakeMs(ten));
    if (baselineBin) other.push_back(HandshakeMs(none, baselineBin));
  }
  double b = Percentile(base, 0.5), w = Percentile(with, 0.5);
  fmt::print(
      "start-up to handshake, median of 20: no extensions {:.1f} ms, ten extension folders "
      "{:.1f} ms, ratio {:.2f}\n",
      b, w, w / b);
  if (baselineBin) {
    double o = Percentile(other, 0.5);
    fmt::print(
        "start-up to handshake, median of 20: baseline {} {:.1f} ms, this build {:.1f} ms, "
        "ratio {:.2f}\n",
        baselineBin, o, b, b / o);
  }

  // 2. and 4. Run to first push; memory per interpreter.
  std::vector<double> firstRuns, laterRuns;
  long rssOne = 0, rssTen = 0, rssNone = 0;
  for (int round = 0; round < 5; ++round) {
    Child c(ten);
    c.Send(R"({"type":"CSHandShakeMsg","messageId":"h"})");
    c.Until("SCHandShakeResponse");
    rssNone = c.RssKiB();
    auto t0 = Clock::now();
    c.Send(Run("e0"));
    c.Until(R"("type":"ready")");
    firstRuns.push_back(Ms(t0));
    rssOne = c.RssKiB();
    for (int i = 1; i < 10; ++i) {
      auto t1 = Clock::now();
      c.Send(Run("e" + std::to_string(i)));
      c.Until(R"("type":"ready")");
      laterRuns.push_back(Ms(t1));
    }
    rssTen = c.RssKiB();

    // 3. Round trips, on the last round only.
    if (round == 4) {
      std::vector<double> trips;
      for (int i = 0; i < 2000; ++i) {
        auto t2 = Clock::now();
        c.Send(
            R"({"type":"CSExtensionMessage","messageId":"m","extensionId":"e3","data":"{\"n\":)" +
            std::to_string(i) + R"(}"})");
        // The echo of this very message: its text comes back inside `data.t`.
        c.Until(R"("t":"{\"n\":)" + std::to_string(i) + R"(}")");
        trips.push_back(Ms(t2));
      }
      fmt::print(
          "round trip CSExtensionMessage -> onmessage -> push: p50 {:.3f} ms, p99 {:.3f} ms "
          "(2000)\n",
          Percentile(trips, 0.5), Percentile(trips, 0.99));
    }
  }
  fmt::print(
      "run to first push: first script of a process (engine loaded then) median {:.1f} ms; "
      "later scripts median {:.1f} ms\n",
      Percentile(firstRuns, 0.5), Percentile(laterRuns, 0.5));
  fmt::print(
      "resident memory: before any script {} KiB, one interpreter {} KiB, ten {} KiB; "
      "{:.0f} KiB per further interpreter, engine load {} KiB\n",
      rssNone, rssOne, rssTen, (rssTen - rssOne) / 9.0, rssOne - rssNone);

  fmt::print("load average at end: {}\n", talu::bench::LoadAverage());
  fs::remove_all(none);
  fs::remove_all(ten);
  return 0;
}
