/*
 * Tests pin the exact cell text the value printer gives for integers, reals at both precisions,
 * booleans, byte lists and date-times, and check that real texts read back through strtod and
 * strtof to the same value. The last two tests cover the quoting helpers of sql_quote.h:
 * identifiers and literals are quoted by doubling the closing character, and table names are split
 * into schema and name. Each table-driven test loops over its cases and streams the expected or
 * produced text, so a failure names its case.
 */
#include "adapters/value_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "adapters/sql_quote.h"

namespace talu::value_text {
namespace {

TEST(ValueTextTest, Integers) {
  EXPECT_EQ(Int(0), "0");
  EXPECT_EQ(Int(-42), "-42");
  // The most negative value prints as 20 characters with its sign, which fits the 24-byte buffer
  // of AppendInt.
  EXPECT_EQ(Int(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(Int(std::numeric_limits<int64_t>::max()), "9223372036854775807");
}

TEST(ValueTextTest, Reals64) {
  struct Case {
    double value;
    const char* text;
  };
  // The cases sit on both sides of the switch: decimal exponents -4 to 5 stay plain, and 6 or -5
  // use the exponent form. For example, 123456.7 is "1.234567e+05" in scientific form, so its
  // exponent is 5, its digits are "1234567" and its whole part is 6 digits, giving "123456.7".
  // Likewise -0.0 gives "-0e+00", which becomes "-0".
  const Case cases[] = {
      {1e6, "1e+06"},
      {100000, "100000"},
      {999999, "999999"},
      {123456.7, "123456.7"},
      {1234567, "1.234567e+06"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {0.000123, "0.000123"},
      {1.5e-7, "1.5e-07"},
      {0.1, "0.1"},
      {3, "3"},
      {-2.5, "-2.5"},
      {0, "0"},
      {1e21, "1e+21"},
      {1e-100, "1e-100"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-0.0, "-0"},
      {-0.00012, "-0.00012"},
      {5e-5, "5e-05"},
      {123.456, "123.456"},
      {100.0, "100"},
      {12345.678, "12345.678"},
      {0.001953125, "0.001953125"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(Real64(c.value), c.text) << c.text;
}

// Whatever the form, the text reads back as the same value.
TEST(ValueTextTest, RealsReadBackExactly) {
  // A fixed seed makes each run test the same values; the three shift-xor steps produce a new
  // 64-bit pattern that is copied in as the bits of a double.
  uint64_t state = 88172645463325252ull;
  for (int i = 0; i < 20000; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    double value;
    std::memcpy(&value, &state, sizeof value);
    // NaN never compares equal to itself, so non-finite patterns are skipped.
    if (!std::isfinite(value)) continue;
    // Also values near the switch between the two forms.
    double scaled = static_cast<double>(state % 100000000) / std::pow(10.0, state % 14);
    for (double v : {value, scaled}) {
      std::string text = Real64(v);
      EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
      float f = static_cast<float>(scaled);
      std::string text32 = Real32(f);
      EXPECT_EQ(std::strtof(text32.c_str(), nullptr), f) << text32;
    }
  }
}

TEST(ValueTextTest, Reals32UseTheirOwnPrecision) {
  EXPECT_EQ(Real32(0.1f), "0.1");
  // Widened to double, 0.1f needs 17 significant digits, while Real32 picks the shortest digits at
  // float precision.
  EXPECT_EQ(Real64(static_cast<double>(0.1f)), "0.10000000149011612");
  EXPECT_EQ(Real32(1e6f), "1e+06");
  // The exponent 7 is at least 6, so all eight digits stay in the exponent form.
  EXPECT_EQ(Real32(16777216.0f), "1.6777216e+07");
  EXPECT_EQ(Real32(3.14159f), "3.14159");
}

TEST(ValueTextTest, Booleans) {
  EXPECT_EQ(Bool(true), "true");
  EXPECT_EQ(Bool(false), "false");
}

TEST(ValueTextTest, ByteLists) {
  std::vector<uint8_t> bytes = {1, 2, 255};
  EXPECT_EQ(Bytes(bytes), "[1 2 255]");
  EXPECT_EQ(Bytes({}), "[]");
  std::vector<uint8_t> one = {0};
  EXPECT_EQ(Bytes(one), "[0]");
}

TEST(ValueTextTest, DateTimes) {
  struct Case {
    DateTime value;
    const char* text;
  };
  // The fraction is written as nine digits with trailing zeros cut: 500000000 gives ".5" and 1000
  // gives ".000001". An offset of -19800 seconds is 330 minutes, written "-0530". An empty zone
  // name repeats the offset, and year 99 is padded to four digits.
  const Case cases[] = {
      {{2023, 1, 2, 3, 4, 5, 0, 0, "UTC"}, "2023-01-02 03:04:05 +0000 UTC"},
      {{2023, 1, 2, 3, 4, 5, 500000000, 0, "UTC"}, "2023-01-02 03:04:05.5 +0000 UTC"},
      {{2023, 1, 2, 3, 4, 5, 123456789, 0, "UTC"}, "2023-01-02 03:04:05.123456789 +0000 UTC"},
      {{2023, 1, 2, 3, 4, 5, 1000, 0, "UTC"}, "2023-01-02 03:04:05.000001 +0000 UTC"},
      {{99, 12, 31, 23, 59, 59, 0, 7200, ""}, "0099-12-31 23:59:59 +0200 +0200"},
      {{2020, 6, 1, 0, 0, 0, 0, -(5 * 3600 + 30 * 60), ""}, "2020-06-01 00:00:00 -0530 -0530"},
      {{2020, 6, 1, 0, 0, 0, 0, 3600, "CET"}, "2020-06-01 00:00:00 +0100 CET"},
  };
  for (const auto& c : cases) EXPECT_EQ(DateTimeText(c.value), c.text);
}

TEST(SqlQuoteTest, IdentifiersAndLiterals) {
  using namespace sql_quote;
  EXPECT_EQ(Identifier("t"), "\"t\"");
  EXPECT_EQ(Identifier("a\"b"), "\"a\"\"b\"");
  EXPECT_EQ(Identifier(""), "\"\"");
  // The square-bracket style doubles only "]", so a double quote inside stays single.
  EXPECT_EQ(Identifier("a]b[c", IdentifierStyle::kSquareBrackets), "[a]]b[c]");
  EXPECT_EQ(Identifier("a\"b", IdentifierStyle::kSquareBrackets), "[a\"b]");
  EXPECT_EQ(Literal("O'Brien"), "'O''Brien'");
  // Each quote is doubled into four, and the surrounding pair makes six.
  EXPECT_EQ(Literal("''"), "''''''");
  EXPECT_EQ(Literal(""), "''");
}

TEST(SqlQuoteTest, SchemaQualifiedTableNames) {
  using namespace sql_quote;
  struct Case {
    std::string text;
    QualifiedName split;
    std::string sql;  // as kSchemaQualified
  };
  // A quoted part may hold dots and doubled quotes. Any text that is not exactly one or two such
  // parts becomes one whole name, and a quote inside it is doubled in the output.
  const Case cases[] = {
      {"t", {"", "t"}, "\"t\""},
      {"app.items", {"app", "items"}, "\"app\".\"items\""},
      {"Sales.Order Lines", {"Sales", "Order Lines"}, "\"Sales\".\"Order Lines\""},
      {"\"a.b\"", {"", "a.b"}, "\"a.b\""},
      {"\"my.schema\".\"x\"\"y\"", {"my.schema", "x\"y"}, "\"my.schema\".\"x\"\"y\""},
      {"s.\"t.u\"", {"s", "t.u"}, "\"s\".\"t.u\""},
      {"a\"b.c", {"a\"b", "c"}, "\"a\"\"b\".\"c\""},
      // Texts of no such form are one name: nothing is refused or cut.
      {"a.b.c", {"", "a.b.c"}, "\"a.b.c\""},
      {"a.", {"", "a."}, "\"a.\""},
      {".a", {"", ".a"}, "\".a\""},
      {"\"open", {"", "\"open"}, "\"\"\"open\""},
      {"x\"; DROP TABLE t; --", {"", "x\"; DROP TABLE t; --"}, "\"x\"\"; DROP TABLE t; --\""},
      {"", {"", ""}, "\"\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitQualifiedName(c.text), c.split) << c.text;
    EXPECT_EQ(TableName(c.text, TableNames::kSchemaQualified), c.sql) << c.text;
    // The plain form quotes the whole text as one identifier, dots included.
    EXPECT_EQ(TableName(c.text, TableNames::kPlain), Identifier(c.text)) << c.text;
  }
  // The listing form reads back as the same schema and name, whatever they hold.
  const QualifiedName names[] = {{"", "t"},      {"app", "items"}, {"", "a.b"}, {"my.schema", "x"},
                                 {"s", "\"q\""}, {"\"", "."},      {"", "\"x"}};
  for (const auto& n : names) {
    EXPECT_EQ(SplitQualifiedName(QualifiedNameText(n.Schema, n.Name)), n) << n.Name;
  }
  EXPECT_EQ(QualifiedNameText("", "cities"), "cities");
  EXPECT_EQ(QualifiedNameText("app", "items"), "app.items");
  // A name that holds a dot is quoted, so splitting the text back does not cut it.
  EXPECT_EQ(QualifiedNameText("", "a.b"), "\"a.b\"");
}

}  // namespace
}  // namespace talu::value_text
