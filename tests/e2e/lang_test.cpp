// Formatting SQL and statement boundaries through the protocol.
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace talu::e2e {
namespace {

// One harness sends three requests in turn and checks each reply. A valid statement comes back
// formatted, with its doubled-quote literal kept as written. An unparsable statement returns
// success false with a nonempty error. A two-statement script is split into exactly two
// boundaries.
TEST(LangTest, FormatAndBoundaries) {
  Talu t;
  Json sql;
  sql["sql"] = "SELECT a, b FROM t WHERE x = 'it''s'";
  auto formatted = t.ExpectReply(t.Send("CSFormatSQL", sql));
  EXPECT_EQ(formatted["messageType"], "SCTextResultMsg");
  EXPECT_EQ(formatted["success"], true);
  std::string text(formatted["text"].as_string());
  // Only the presence of lowercase select is checked, not the whole layout, so changes to
  // indentation or line breaks do not break this test.
  EXPECT_NE(text.find("select"), std::string::npos);
  EXPECT_NE(text.find("'it''s'"), std::string::npos);

  Json bad;
  bad["sql"] = "SELECT a b c d FROM";
  auto failed = t.ExpectReply(t.Send("CSFormatSQL", bad));
  EXPECT_EQ(failed["success"], false);
  EXPECT_FALSE(failed["errorMessage"].as_string().empty());

  Json script;
  script["sql"] = "SELECT 'a;b';\nSELECT 2";
  auto b = t.ExpectReply(t.Send("CSGetQueryBoundaries", script));
  EXPECT_EQ(b["messageType"], "SCGetQueryBoundariesResponse");
  EXPECT_EQ(b["success"], true);
  ASSERT_TRUE(b["boundaries"].is_array());
  auto& list = b["boundaries"].as_array();
  ASSERT_EQ(list.size(), 2u);
  // The semicolon inside the string literal does not split the first statement.
  EXPECT_NE(std::string(list[0].as_object().at("sql").as_string()).find("'a;b'"),
            std::string::npos);
  EXPECT_NE(std::string(list[1].as_object().at("sql").as_string()).find("SELECT 2"),
            std::string::npos);
}

}  // namespace
}  // namespace talu::e2e
