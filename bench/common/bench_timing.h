// Timing helpers shared by the benchmarks: wall and processor seconds, and medians.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace talu::bench {

using Clock = std::chrono::steady_clock;

// Processor time (user and system) of this process or of its finished children, in seconds.
inline double cpuSeconds(int who) {
  rusage ru{};
  getrusage(who, &ru);
  auto sum = [](timeval t) { return t.tv_sec + t.tv_usec / 1e6; };
  return sum(ru.ru_utime) + sum(ru.ru_stime);
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

inline double seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The machine's load averages over 1, 5 and 15 minutes, as /proc/loadavg gives them.
inline std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

}  // namespace talu::bench
