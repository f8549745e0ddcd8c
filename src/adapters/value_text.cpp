#include "adapters/value_text.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace talu::value_text {

namespace {

// The plain form of a value whose shortest scientific form has `digits` (without the point)
// and decimal exponent `exponent`, for -4 <= exponent < 6: "123456.7", "0.0001", "100000".
void appendPlain(std::string& out, bool negative, std::string_view digits, int exponent) {
  if (negative) out += '-';
  if (exponent < 0) {
    out += "0.";
    out.append(-exponent - 1, '0');
    out += digits;
    return;
  }
  size_t whole = static_cast<size_t>(exponent) + 1;
  if (digits.size() <= whole) {
    out += digits;
    out.append(whole - digits.size(), '0');
    return;
  }
  out += digits.substr(0, whole);
  out += '.';
  out += digits.substr(whole);
}

// Shortest round-trip form at the value's own precision. std::to_chars without a precision
// gives the shortest digits that read back to the same value; their decimal exponent picks
// between the exponent form and the plain one.
template <class Real>
void appendReal(std::string& out, Real value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value > 0 ? "+Inf" : "-Inf";
    return;
  }
  char buf[64];
  auto sci = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view text(buf, sci.ptr - buf);
  size_t e = text.find('e');
  // The exponent is written as a sign and at least two digits.
  int exponent = 0;
  const char* exponentText = text.data() + e + (text[e + 1] == '+' ? 2 : 1);
  std::from_chars(exponentText, text.data() + text.size(), exponent);
  if (exponent < -4 || exponent >= 6) {
    out += text;
    return;
  }
  bool negative = text.front() == '-';
  std::string_view mantissa = text.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
  char digits[32];
  size_t count = 0;
  for (char c : mantissa) {
    if (c != '.') digits[count++] = c;
  }
  appendPlain(out, negative, std::string_view(digits, count), exponent);
}

}  // namespace

void AppendInt(std::string& out, int64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr - buf);
}

void AppendReal64(std::string& out, double value) {
  appendReal(out, value);
}

void AppendReal32(std::string& out, float value) {
  appendReal(out, value);
}

void AppendBool(std::string& out, bool value) {
  out += value ? "true" : "false";
}

void AppendDateTime(std::string& out, const DateTime& v) {
  fmt::format_to(std::back_inserter(out), "{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", v.year,
                 v.month, v.day, v.hour, v.minute, v.second);
  if (v.nanosecond != 0) {
    std::string fraction = fmt::format("{:09d}", v.nanosecond);
    fraction.erase(fraction.find_last_not_of('0') + 1);
    out += '.';
    out += fraction;
  }
  int offsetMinutes = std::abs(v.offsetSeconds) / 60;
  std::string offset = fmt::format("{}{:02d}{:02d}", v.offsetSeconds < 0 ? '-' : '+',
                                   offsetMinutes / 60, offsetMinutes % 60);
  out += ' ';
  out += offset;
  out += ' ';
  out += v.zoneName.empty() ? offset : v.zoneName;
}

void AppendBytes(std::string& out, std::span<const uint8_t> bytes) {
  out.reserve(out.size() + bytes.size() * 4 + 2);
  out += '[';
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ' ';
    AppendInt(out, bytes[i]);
  }
  out += ']';
}

}  // namespace talu::value_text
