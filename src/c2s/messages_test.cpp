// Server records whose fields come from the libraries below the message layer, encoded with the
// field tables of messages.h.
#include "c2s/messages.h"

#include <gtest/gtest.h>

namespace talu::c2s {
namespace {

TEST(Messages, QueryBoundariesReply) {
  auto boundaries = lang::ParseStatementBoundaries("SELECT 1;\nSELECT 'a<b>&c';");
  ASSERT_TRUE(boundaries.has_value());
  SCQueryBoundariesMsg reply{{"SCGetQueryBoundariesResponse", "m1", true, {}}, *boundaries};
  EXPECT_EQ(
      json::Encode(reply),
      R"({"messageType":"SCGetQueryBoundariesResponse","sourceMessageId":"m1","success":true,)"
      R"("boundaries":[{"start":{"line":1,"column":1,"index":0},)"
      R"("end":{"line":1,"column":9,"index":8},"sql":"SELECT 1;"},)"
      R"({"start":{"line":1,"column":1,"index":10},)"
      R"("end":{"line":1,"column":16,"index":25},)"
      R"("sql":"SELECT 'a\u003cb\u003e\u0026c';"}]})");
  // A script without statements has none to list: null.
  reply.Boundaries.reset();
  EXPECT_EQ(
      json::Encode(reply),
      R"({"messageType":"SCGetQueryBoundariesResponse","sourceMessageId":"m1","success":true,)"
      R"("boundaries":null})");
}

}  // namespace
}  // namespace talu::c2s
