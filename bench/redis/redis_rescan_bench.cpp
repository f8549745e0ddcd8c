// RescanKeys through RedisAdapter on a server holding 1,000,000 keys, against the same on
// 10,000 keys (the listing stops at 9999 keys either way, so both should take about ten SCAN
// round trips) and against `redis-cli --scan | head -n 9999` of the 1,000,000 keys, in the same
// run. Medians of 7 runs and their ratios.
// Needs the test server: scripts/with-test-services.sh build/bench/redis/bench_redis_rescan
#include <fmt/format.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../common/bench_timing.h"
#include "adapters/redis/redis_adapter.h"

namespace {

using namespace talu;
constexpr int kRuns = 7;

// Keeps only the last callback: keys is reset to zero before adding up the key lists of every
// group.
struct Sink : KeyScanResultHandler {
  size_t keys = 0;
  bool ok = false;
  bool truncated = false;
  void OnServerKeysResult(List<DbKeyGroup> groups, const std::string&, const std::string&,
                          const KeyScanStatus& status) override {
    ok = status.Success;
    truncated = status.Truncated;
    keys = 0;
    // A null group list counts as zero keys.
    if (groups)
      for (const auto& g : *groups) keys += g.Keys->size();
  }
};

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

int sh(const std::string& cmd) {
  return std::system(cmd.c_str());
}

// A new Sink per run, so no state carries over, and any failed rescan ends the program. keys and
// truncated report the last run.
double rescanMedian(RedisAdapter& adapter, size_t* keys, bool* truncated) {
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) {
    Sink sink;
    auto t0 = bench::Clock::now();
    adapter.RescanKeys({}, sink, "bench", "bench");
    times.push_back(bench::seconds(t0));
    if (!sink.ok) {
      fmt::print(stderr, "rescan failed\n");
      std::exit(1);
    }
    *keys = sink.keys;
    *truncated = sink.truncated;
  }
  return bench::median(times);
}

}  // namespace

int main() {
  std::string port = env("TALU_TEST_REDIS_PORT");
  if (port.empty()) {
    fmt::print(stderr, "TALU_TEST_REDIS_PORT is not set (run under with-test-services.sh)\n");
    return 2;
  }
  std::string cli = "redis-cli -h 127.0.0.1 -p " + port;
  Connection c;
  c.Hostname = "127.0.0.1";
  c.Port = port;

  // FLUSHALL, then DEBUG POPULATE, leaves exactly count keys, and a fresh adapter connects to
  // them.
  auto measure = [&](int count) {
    sh(cli + " FLUSHALL >/dev/null");
    sh(cli + " DEBUG POPULATE " + std::to_string(count) + " key >/dev/null");
    RedisAdapter adapter;
    if (!adapter.Connect({}, c)) {
      fmt::print(stderr, "cannot connect\n");
      std::exit(1);
    }
    size_t keys = 0;
    bool truncated = false;
    double t = rescanMedian(adapter, &keys, &truncated);
    fmt::print("rescan of {:>8} keys: median {:.2f} ms, {} keys listed, cut: {}\n", count, t * 1000,
               keys, truncated);
    (void)adapter.CloseConnection();
    return t;
  };

  double small = measure(10000);
  // The 1,000,000-key run goes second, so its keys stay in place for the redis-cli runs below.
  double big = measure(1000000);

  std::vector<double> cliTimes;
  for (int i = 0; i < kRuns; ++i) {
    auto t0 = bench::Clock::now();
    // head takes 9999 lines, the adapter's cap, so both sides list the same number of keys.
    sh(cli + " --scan | head -n 9999 >/dev/null");
    cliTimes.push_back(bench::seconds(t0));
  }
  double cliMedian = bench::median(cliTimes);
  fmt::print("redis-cli --scan | head -n 9999 on 1000000 keys: median {:.2f} ms\n",
             cliMedian * 1000);
  // A ratio near 1.00 means the rescan cost doesn't grow with the key count; e.g. 12 ms against 10
  // ms prints 1.20.
  fmt::print("ratio 1000000 keys / 10000 keys: {:.2f}\n", big / small);
  fmt::print("ratio adapter / redis-cli: {:.2f}\n", big / cliMedian);
  // Leaves the server empty of the populated keys.
  sh(cli + " FLUSHALL >/dev/null");
  return 0;
}
