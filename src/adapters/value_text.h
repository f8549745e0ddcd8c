// The generic value text: how the SQL adapters print a decoded database value that is not
// text, as one cell text. Integers in decimal; reals in their shortest round-trip form at
// their own precision, switching to exponent form when the decimal exponent is below -4 or
// at least 6 ("1e+06", "100000"); booleans as true or false; date-times as
// "2006-01-02 15:04:05.5 +0200 +0200"; lists in square brackets, elements separated by
// blanks ("[1 2 255]").
//
// Stateless functions; safe from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace talu::value_text {

// A point in time as the database gave it: the wall-clock fields in its own zone, the zone's
// offset east of UTC and its abbreviation.
struct DateTime {
  int year = 1;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int nanosecond = 0;
  int offsetSeconds = 0;  // east of UTC
  std::string zoneName;   // empty: the offset is printed in its place ("+0200")
};

void AppendInt(std::string& out, int64_t value);
void AppendReal64(std::string& out, double value);
void AppendReal32(std::string& out, float value);
void AppendBool(std::string& out, bool value);
void AppendDateTime(std::string& out, const DateTime& value);
void AppendBytes(std::string& out, std::span<const uint8_t> bytes);

inline std::string Int(int64_t value) {
  std::string s;
  AppendInt(s, value);
  return s;
}
inline std::string Real64(double value) {
  std::string s;
  AppendReal64(s, value);
  return s;
}
inline std::string Real32(float value) {
  std::string s;
  AppendReal32(s, value);
  return s;
}
inline std::string Bool(bool value) {
  return value ? "true" : "false";
}
inline std::string DateTimeText(const DateTime& v) {
  std::string s;
  AppendDateTime(s, v);
  return s;
}
inline std::string Bytes(std::span<const uint8_t> b) {
  std::string s;
  AppendBytes(s, b);
  return s;
}

}  // namespace talu::value_text
