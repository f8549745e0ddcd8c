/*
 * Turns one non-NULL value, in the server's text form, into the cell a table page shows, with
 * PageCell choosing the conversion by the column's type oid. Date-time texts are parsed into a
 * value_text::DateTime, moved to UTC and printed as generic value text. Bytea goes through the
 * client library's unescaping, and reals are parsed with from_chars and printed again. A
 * conversion whose parse fails falls back to the server's own text.
 */
#include "adapters/postgres/pg_page_cells.h"

#include <fmt/format.h>
#include <libpq-fe.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>

#include "adapters/postgres/pg_types.h"
#include "adapters/value_text.h"

namespace talu::pg {

namespace {

// Reads exactly `count` decimal digits from `pos`, giving nullopt if the text is too short or any
// of them is not a digit; for "2024-01-02", digits(s, 5, 2) gives 1.
std::optional<int> digits(std::string_view s, size_t pos, size_t count) {
  if (pos + count > s.size()) return std::nullopt;
  int v = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// "YYYY-MM-DD[ HH:MM:SS[.f...]][+HH[:MM[:SS]]]" as the server writes it with DateStyle ISO.
std::optional<value_text::DateTime> parseIsoDateTime(std::string_view s, bool withZone) {
  auto y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
  if (!y || !mo || !d || s.size() < 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  value_text::DateTime t;
  t.year = *y, t.month = *mo, t.day = *d;
  size_t pos = 10;
  if (pos < s.size() && s[pos] == ' ') {
    auto h = digits(s, 11, 2), mi = digits(s, 14, 2), se = digits(s, 17, 2);
    if (!h || !mi || !se) return std::nullopt;
    t.hour = *h, t.minute = *mi, t.second = *se;
    pos = 19;
    if (pos < s.size() && s[pos] == '.') {
      // Each fraction digit is weighted by its place in nanoseconds: ".123" adds 123000000. Once
      // `scale` reaches 0 after nine digits, any further digits add nothing.
      int scale = 100'000'000;
      for (++pos; pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; ++pos, scale /= 10) {
        t.nanosecond += (s[pos] - '0') * scale;
      }
    }
  }
  if (withZone && pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int sign = s[pos] == '-' ? -1 : 1;
    auto oh = digits(s, pos + 1, 2);
    if (!oh) return std::nullopt;
    int offset = *oh * 3600;
    pos += 3;
    // Optional ":MM" and ":SS" parts follow: `unit` goes 60, then 1, then 0, which ends the loop.
    // "+05:30" gives 5*3600 + 30*60 = 19800.
    for (int unit = 60; pos < s.size() && s[pos] == ':' && unit >= 1; unit /= 60, pos += 3) {
      auto part = digits(s, pos + 1, 2);
      if (!part) return std::nullopt;
      offset += *part * unit;
    }
    t.offsetSeconds = sign * offset;
  }
  if (pos != s.size()) return std::nullopt;  // BC dates, infinity, other date styles
  return t;
}

// The same instant in UTC.
value_text::DateTime toUtc(value_text::DateTime t) {
  using namespace std::chrono;
  // Builds the local time as seconds since the epoch and subtracts the offset, so 2024-01-02
  // 03:00:00+05 becomes 2024-01-01 22:00:00. Nanoseconds are not part of the sum and keep their
  // value.
  sys_days day{year{t.year} / month{static_cast<unsigned>(t.month)} /
               std::chrono::day{static_cast<unsigned>(t.day)}};
  sys_seconds at =
      day + hours{t.hour} + minutes{t.minute} + seconds{t.second} - seconds{t.offsetSeconds};
  // Flooring to days keeps the time of day non-negative, even for instants before the epoch.
  auto utcDay = floor<days>(at);
  year_month_day ymd{utcDay};
  hh_mm_ss<seconds> hms{at - utcDay};
  t.year = static_cast<int>(ymd.year());
  t.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  t.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  t.hour = static_cast<int>(hms.hours().count());
  t.minute = static_cast<int>(hms.minutes().count());
  t.second = static_cast<int>(hms.seconds().count());
  t.offsetSeconds = 0;
  return t;
}

std::optional<std::string> dateTimeCell(uint32_t oid, std::string_view text) {
  auto t = parseIsoDateTime(text, oid == kTimestampTzOid);
  if (!t) return std::nullopt;
  value_text::DateTime utc = toUtc(*t);
  utc.zoneName = "UTC";
  return value_text::DateTimeText(utc);
}

// The copy supplies the terminating NUL that PQunescapeBytea reads up to, since a string_view need
// not end in one. On a null result the escaped text is shown; otherwise the raw bytes become the
// cell and the library buffer is freed.
std::string byteaCell(std::string_view text) {
  std::string copy(text);
  size_t length = 0;
  unsigned char* raw =
      PQunescapeBytea(reinterpret_cast<const unsigned char*>(copy.c_str()), &length);
  if (!raw) return copy;
  std::string bytes(reinterpret_cast<const char*>(raw), length);
  PQfreemem(raw);
  return bytes;
}

template <class T>
std::optional<T> parseReal(std::string_view text) {
  T value{};
  // The whole text must parse; with "1.5x", `end` stops short and the result is nullopt.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string SixDecimals(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  return fmt::format("{:.6f}", value);
}

std::string PageCell(uint32_t typeOid, std::string_view text) {
  switch (typeOid) {
    case kByteaOid: return byteaCell(text);
    case kFloat8Oid:
      if (auto v = parseReal<double>(text)) return SixDecimals(*v);
      return std::string(text);
    case kFloat4Oid:
      if (auto v = parseReal<float>(text)) return value_text::Real32(*v);
      return std::string(text);
    case kBoolOid:
      // The server writes booleans as "t" and "f"; any other text passes through.
      if (text == "t") return "true";
      if (text == "f") return "false";
      return std::string(text);
    case kDateOid:
    case kTimestampOid:
    case kTimestampTzOid:
      if (auto cell = dateTimeCell(typeOid, text)) return *cell;
      return std::string(text);
    default:
      // Integers print the same as the server writes them; text-like values stay as they are.
      return std::string(text);
  }
}

}  // namespace talu::pg
