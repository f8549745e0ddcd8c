/*
 * Checks ParseDateTime against a table of texts, each paired with its printed date-time, or with
 * nullptr when the text must be rejected. The cases cover an optional time, seconds and fraction,
 * fractions cut to nine digits, both offset forms, leap days, and out-of-range or trailing input.
 */
#include "adapters/sqlite/sqlite_row_reader.h"

#include <gtest/gtest.h>

namespace talu::sqlite {
namespace {

TEST(ParseDateTimeTest, PrintsWhatReadsAsADateTime) {
  struct Case {
    const char* text;
    const char* printed;  // nullptr: not a date-time
  };
  const Case cases[] = {
      {"2023-01-02", "2023-01-02 00:00:00 +0000 UTC"},
      {"2023-01-02 03:04", "2023-01-02 03:04:00 +0000 UTC"},
      {"2023-01-02 03:04:05", "2023-01-02 03:04:05 +0000 UTC"},
      {"2023-01-02T03:04:05Z", "2023-01-02 03:04:05 +0000 UTC"},
      {"2023-01-02 03:04:05.120", "2023-01-02 03:04:05.12 +0000 UTC"},
      {"2023-01-02 03:04:05.1234567891", "2023-01-02 03:04:05.123456789 +0000 UTC"},
      {"2023-01-02T03:04:05+02:00", "2023-01-02 03:04:05 +0200 +0200"},
      {"2023-01-02 03:04:05.5-0530", "2023-01-02 03:04:05.5 -0530 -0530"},
      {"2024-02-29 00:00:00", "2024-02-29 00:00:00 +0000 UTC"},
      {"2023-02-29", nullptr},
      {"2023-13-01", nullptr},
      {"2023-1-2", nullptr},
      {"2023-01-02 24:00:00", nullptr},
      {"2023-01-02 03:04:05 garbage", nullptr},
      {"2023-01-02 03:04:05.", nullptr},
      {"2023-01-02x03:04", nullptr},
      {"1700000000", nullptr},
      {"", nullptr},
      {"Z", nullptr},
  };
  for (const auto& c : cases) {
    auto t = ParseDateTime(c.text);
    if (c.printed == nullptr) {
      EXPECT_FALSE(t.has_value()) << c.text;
    } else {
      EXPECT_TRUE(t.has_value()) << c.text;
      // The text comparison runs only when parsing succeeded, so a failed parse counts as one
      // failure and the empty optional is never dereferenced.
      if (t) {
        EXPECT_EQ(value_text::DateTimeText(*t), c.printed) << c.text;
      }
    }
  }
}

}  // namespace
}  // namespace talu::sqlite
