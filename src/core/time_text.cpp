/*
 * Formats a time point as RFC 3339 text in local time, first splitting it into whole seconds and a
 * nanosecond fraction.
 */
#include "core/time_text.h"

#include <fmt/format.h>

#include <ctime>

namespace talu::time_text {

std::string Rfc3339Local(std::chrono::system_clock::time_point t, Precision precision) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ns / 1000000000);
  long frac = static_cast<long>(ns % 1000000000);
  // Division truncates toward zero, so one nanosecond before the epoch gives secs 0 and frac -1;
  // this turns it into secs -1 and frac 999999999.
  if (frac < 0) {
    frac += 1000000000;
    --secs;
  }
  std::tm tm{};
  localtime_r(&secs, &tm);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900,
                                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (precision == Precision::kNanoseconds && frac != 0) {
    // Trailing zeros of the fraction are left out.
    std::string f = fmt::format("{:09}", frac);
    while (!f.empty() && f.back() == '0') f.pop_back();
    out += '.' + f;
  }
  long off = tm.tm_gmtoff;
  if (off == 0) {
    out += 'Z';
  } else {
    char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    // For example, an offset of -16200 seconds gives "-04:30".
    out += fmt::format("{}{:02}:{:02}", sign, off / 3600, (off % 3600) / 60);
  }
  return out;
}

}  // namespace talu::time_text
