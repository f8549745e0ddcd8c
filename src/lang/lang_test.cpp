/*
 * Checks that FormatSQL defaults to the request layout and that boundaries give whole-script
 * offsets with lines counted per statement.
 */
#include "lang/lang.h"

#include <gtest/gtest.h>

namespace talu::lang {
namespace {

TEST(Lang, FormatUsesTheRequestLayout) {
  auto got = FormatSQL("SELECT a, b FROM t");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, "select a\n, b\nfrom t");
}

TEST(Lang, BoundariesArePositionsAndTexts) {
  auto b = ParseStatementBoundaries("SELECT 1;\nSELECT 'a<b>&c';");
  ASSERT_TRUE(b.has_value());
  ASSERT_EQ(b->size(), 2u);
  EXPECT_EQ((*b)[0].Start, (Position{1, 1, 0}));
  EXPECT_EQ((*b)[0].End, (Position{1, 9, 8}));
  EXPECT_EQ((*b)[0].SQL, "SELECT 1;");
  EXPECT_EQ((*b)[1].Start, (Position{1, 1, 10}));
  // End index 25 is the start offset 10 plus the stop token's offset 15 in the 15-byte statement
  // text, which lands on the script's second semicolon.
  EXPECT_EQ((*b)[1].End, (Position{1, 16, 25}));
  EXPECT_EQ((*b)[1].SQL, "SELECT 'a<b>&c';");
}

}  // namespace
}  // namespace talu::lang
