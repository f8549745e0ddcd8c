#include "lang/lang.h"

#include <gtest/gtest.h>

namespace talu::lang {
namespace {

TEST(Lang, FormatUsesTheRequestLayout) {
  auto got = FormatSQL("SELECT a, b FROM t");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, "select a\n, b\nfrom t");
}

TEST(Lang, BoundariesAsJson) {
  auto b = ParseStatementBoundaries("SELECT 1;\nSELECT 'a<b>&c';");
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(StatementBoundariesToJSON(*b),
            "[{\"start\":{\"line\":1,\"column\":1,\"index\":0},"
            "\"end\":{\"line\":1,\"column\":9,\"index\":8},\"sql\":\"SELECT 1;\"},"
            "{\"start\":{\"line\":1,\"column\":1,\"index\":10},"
            "\"end\":{\"line\":1,\"column\":16,\"index\":25},"
            "\"sql\":\"SELECT 'a\\u003cb\\u003e\\u0026c';\"}]");
  EXPECT_EQ(StatementBoundariesToJSON({}), "null");
}

TEST(Lang, JsonStringEscapes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\n\r\t\b\f\x01\x1f", "\"\\n\\r\\t\\u0008\\u000c\\u0001\\u001f\""},
      {"<>&", "\"\\u003c\\u003e\\u0026\""},
      {"\u2028\u2029", "\"\\u2028\\u2029\""},
      {"é日\U0001F600", "\"é日\U0001F600\""},
      {"a\xff"
       "b\xc3",
       "\"a\uFFFDb\uFFFD\""},
      {"\xed\xa0\x80", "\"\uFFFD\uFFFD\uFFFD\""},
      {std::string("\0", 1), "\"\\u0000\""},
      {"\x7f", "\"\x7f\""},
  };
  for (const auto& [text, want] : cases) {
    std::string out;
    AppendJSONString(out, text);
    EXPECT_EQ(out, want);
  }
}

}  // namespace
}  // namespace talu::lang
