// The message written row by row while a query runs is the one the whole result encodes to.
#include "c2s/result_encoder.h"

#include <gtest/gtest.h>

#include "c2s/pushes.h"

namespace talu::c2s {
namespace {

QueryResultItem Rows(std::vector<std::vector<std::string>> rows, bool truncated = false) {
  QueryResultItem item;
  item.Columns = std::vector<std::string>{"id", "name \"q\" <b>"};
  item.ColumnTypes = std::vector<TableColumnType>{{"INTEGER"}, {""}};
  item.Data.emplace();
  for (const auto& row : rows) item.Data->push_back(QueryResultRow{CellRow(row)});
  item.RowsAffected = static_cast<int64_t>(rows.size());
  item.Truncated = truncated;
  return item;
}

QueryResultItem Command(int64_t affected) {
  QueryResultItem item;  // no columns, no data list: a statement without result columns
  item.RowsAffected = affected;
  return item;
}

QueryResultItem NoRows() {
  QueryResultItem item;
  item.Columns.emplace();
  item.ColumnTypes.emplace();
  item.Data.emplace();
  return item;
}

TEST(QueryResultEncoder, WritesWhatTheWholeResultEncodesTo) {
  struct Case {
    const char* name;
    std::vector<QueryResultItem> sets;
  };
  const std::string nul(1, '\0');
  std::vector<Case> cases = {
      {"no sets", {}},
      {"rows", {Rows({{"1", "Ann"}, {"2", nul}, {"3", "a,\"b\"\n\u00e9 \u2028 <&>"}})}},
      {"cut at the limit", {Rows({{"1", "x"}}, true)}},
      {"set without rows", {NoRows()}},
      {"several sets", {Command(3), Rows({{"7", ""}}), NoRows(), Command(0)}},
  };
  for (const auto& c : cases) {
    QueryResult whole;
    whole.SessionId = "s-1";
    whole.QueryId = "q\"1";
    whole.ExecutionTime = 1234;
    whole.Success = true;
    whole.ResultSet = c.sets;

    QueryResultEncoder encoder(whole.SessionId, whole.QueryId);
    for (const auto& set : c.sets) EmitItem(encoder, set);
    QueryResult outcome = whole;
    outcome.ResultSet.reset();
    EXPECT_EQ(encoder.Finish(outcome), EncodeQueryResult(whole)) << c.name;
  }
}

TEST(QueryResultEncoder, MarksOnlyACutSet) {
  QueryResultEncoder encoder("s", "q");
  EmitItem(encoder, Rows({{"1", "a"}}));
  QueryResult outcome;
  outcome.Success = true;
  std::string text(encoder.Finish(outcome));
  EXPECT_EQ(text.find("truncated"), std::string::npos);

  QueryResultEncoder cut("s", "q");
  EmitItem(cut, Rows({{"1", "a"}}, true));
  EXPECT_NE(std::string(cut.Finish(outcome))
                .find(R"("rowsAffected":1,"success":false,)"
                      R"("errorMessage":"","errorPosition":0,)"
                      R"("errorCode":0,"truncated":true})"),
            std::string::npos);
}

TEST(QueryResultEncoder, GrowsPastItsFirstBlock) {
  QueryResult whole;
  whole.SessionId = "s";
  whole.QueryId = "q";
  whole.Success = true;
  whole.ExecutionTime = -1;
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 20000; ++i) rows.push_back({std::to_string(i), std::string(i % 50, 'x')});
  whole.ResultSet = std::vector<QueryResultItem>{Rows(rows)};
  QueryResultEncoder encoder("s", "q");
  EmitItem(encoder, (*whole.ResultSet)[0]);
  QueryResult outcome = whole;
  outcome.ResultSet.reset();
  EXPECT_EQ(encoder.Finish(outcome), EncodeQueryResult(whole));
}

TEST(QueryResultEncoder, HandsOverItsTextWithoutACopy) {
  QueryResult whole;
  whole.SessionId = "s";
  whole.QueryId = "q";
  whole.Success = true;
  whole.ResultSet = std::vector<QueryResultItem>{Rows({{"1", "a"}, {"2", "b"}})};
  QueryResult outcome = whole;
  outcome.ResultSet.reset();
  SharedText text;
  {
    QueryResultEncoder encoder("s", "q");
    EmitItem(encoder, (*whole.ResultSet)[0]);
    text = encoder.FinishShared(outcome);
    EXPECT_EQ(encoder.Size(), 0U);  // the encoder's own block was handed over
  }
  EXPECT_EQ(text.text, EncodeQueryResult(whole));  // outlives the encoder

  // A head longer than the room kept in front (an outcome with a long text) is copied once
  // and handed over the same way.
  QueryResultEncoder encoder("s", "q");
  EmitItem(encoder, (*whole.ResultSet)[0]);
  outcome.ErrorMessage = std::string(500, 'e');
  whole.ErrorMessage = outcome.ErrorMessage;
  SharedText longHead = encoder.FinishShared(outcome);
  EXPECT_EQ(longHead.text, EncodeQueryResult(whole));
}

}  // namespace
}  // namespace talu::c2s
