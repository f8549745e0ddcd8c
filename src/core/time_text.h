// RFC 3339 texts of points in time, in the local time zone with its offset
// ("2026-12-15T13:04:05.123456789+01:00", "Z" for UTC). Thread-safe.
#pragma once

#include <chrono>
#include <string>

namespace talu::time_text {

enum class Precision { kSeconds, kNanoseconds };

std::string Rfc3339Local(std::chrono::system_clock::time_point t, Precision precision);

}  // namespace talu::time_text
