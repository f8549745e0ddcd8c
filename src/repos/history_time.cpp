// The JSON form of history times: RFC 3339 text in local time with up to nine fractional
// digits.
#include <cctype>

#include "core/time_text.h"
#include "repos/history_repository.h"

namespace talu {
namespace {

// Reads exactly `n` decimal digits at `pos`.
std::optional<int> digits(std::string_view s, size_t pos, size_t n) {
  // Fails when the field runs past the end or holds a non-digit; callers ask for at most four
  // digits, so v stays small.
  if (pos + n > s.size()) return std::nullopt;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

bool separatorAt(std::string_view s, size_t pos, char c) {
  return pos < s.size() && s[pos] == c;
}

}  // namespace

std::optional<HistoryTime> ParseHistoryTime(std::string_view s) {
  using namespace std::chrono;
  // Fields sit at fixed offsets of YYYY-MM-DDTHH:MM:SS. The hour is read at 11 before the checks
  // below, so s[10] exists for the T test.
  auto year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2);
  auto hour = digits(s, 11, 2), minute = digits(s, 14, 2), second = digits(s, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (!separatorAt(s, 4, '-') || !separatorAt(s, 7, '-') || !separatorAt(s, 13, ':') ||
      !separatorAt(s, 16, ':') || (s[10] != 'T' && s[10] != 't'))
    return std::nullopt;
  year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                      std::chrono::day(static_cast<unsigned>(*day))};
  // ok() rejects impossible dates such as 2023-02-29, and seconds above 59 are refused, so leap
  // seconds do not parse.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;

  size_t pos = 19;
  int64_t nanos = 0;
  if (separatorAt(s, pos, '.')) {
    size_t start = ++pos;
    int kept = 0;
    // Digits after the ninth are consumed but dropped. Padding then scales the rest, so ".5"
    // becomes 5 and then 500000000.
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
      if (kept < 9) {
        nanos = nanos * 10 + (s[pos] - '0');
        ++kept;
      }
      ++pos;
    }
    if (pos == start) return std::nullopt;
    for (; kept < 9; ++kept) nanos *= 10;
  }
  int64_t offset = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    auto oh = digits(s, pos + 1, 2), om = digits(s, pos + 4, 2);
    if (!oh || !om || !separatorAt(s, pos + 3, ':') || *oh > 23 || *om > 59) return std::nullopt;
    // For "-01:30" the offset is -5400, and subtracting it turns 20:43:20 local into 22:13:20 UTC.
    offset = (*oh * 3600 + *om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;

  // sys_days counts days since 1970-01-01. For example, 2023-11-15T00:13:20+02:00 gives
  // 19676*86400 + 800 - 7200 = 1700000000.
  int64_t secs = static_cast<int64_t>(sys_days(date).time_since_epoch().count()) * 86400 +
                 *hour * 3600 + *minute * 60 + *second - offset;
  // Nanoseconds since 1970 in 64 bits reach about 292 years either way.
  constexpr int64_t kLimit = 9'000'000'000;
  // 9e9 seconds times 1e9 stays under the signed 64-bit maximum of about 9.22e18 nanoseconds.
  if (secs > kLimit || secs < -kLimit) return std::nullopt;
  auto since = duration_cast<system_clock::duration>(seconds(secs) + nanoseconds(nanos));
  return HistoryTime{system_clock::time_point(since)};
}

namespace json {

void JsonCustom<HistoryTime>::Write(Writer& w, const HistoryTime& t) {
  // Written in local time with nanosecond digits, in the form ParseHistoryTime reads back.
  w.String(time_text::Rfc3339Local(t.value, time_text::Precision::kNanoseconds));
}

void JsonCustom<HistoryTime>::Read(const JsonAny& v, HistoryTime& out, ReadState& st) {
  // Non-strings and unparsable text are both reported as a time mismatch, leaving out unchanged.
  if (!v.is_string()) return st.Mismatch("time");
  std::string_view text(v.get_string().data(), v.get_string().size());
  if (auto parsed = ParseHistoryTime(text)) {
    out = *parsed;
  } else {
    st.Mismatch("time");
  }
}

}  // namespace json
}  // namespace talu
