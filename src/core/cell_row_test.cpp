/*
 * Checks that rows keep every cell byte-exact through building, copying and moving, that the
 * builder is empty after each Finish, and that a row encodes as a JSON array of strings.
 */
#include "core/cell_row.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/records_json.h"

namespace talu {
namespace {

TEST(CellRow, KeepsEveryCellExactly) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {""},
      {"", "", ""},
      {std::string("\0", 1), "\x01[1 2 255]", "caf\xC3\xA9"},
      {std::string(100000, 'x'), "", "tail"},
  };
  for (const auto& cells : cases) {
    CellRow row(cells);
    EXPECT_EQ(row.size(), cells.size());
    EXPECT_EQ(row.ToStrings(), cells);
    EXPECT_TRUE(row == cells);
    CellRow copy = row;
    EXPECT_EQ(copy, row);
    CellRow moved = std::move(copy);
    EXPECT_EQ(moved, row);
  }
  CellRow two{"a", "b"};
  EXPECT_THROW((void)two.at(2), std::out_of_range);
  EXPECT_FALSE(two == (std::vector<std::string>{"a", "b", ""}));
  // Both rows have the same text but different offsets.
  EXPECT_FALSE(CellRow({"ab", ""}) == CellRow({"a", "b"}));
}

TEST(CellRow, BuilderStartsEmptyAfterEveryRow) {
  CellRowBuilder b;
  b.Text() += "12";
  b.EndCell();
  b.Add("x");
  EXPECT_EQ(b.Finish(), (std::vector<std::string>{"12", "x"}));
  // A second Finish with nothing added yields a row with no cells.
  EXPECT_EQ(b.Finish().size(), 0u);
  b.Add("");
  EXPECT_EQ(b.Finish(), std::vector<std::string>{""});
}

TEST(CellRow, IsAJsonArrayOfStrings) {
  QueryResultItem item;
  item.Data.emplace();
  item.Data->push_back({CellRow{"1", std::string_view("\0", 1), "a\"b"}});
  std::string text = json::Encode(item.Data);
  EXPECT_EQ(text, R"([{"row":["1","\u0000","a\"b"]}])");
  auto back = json::Decode<std::vector<QueryResultRow>>(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->at(0).Row, item.Data->at(0).Row);
}

}  // namespace
}  // namespace talu
