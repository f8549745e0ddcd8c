#include "adapters/table_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace talu {
namespace {

using D = FilterDialect;

struct Case {
  const char* filter;
  D dialect;
  const char* condition;  // what is kept, or null when refused
  const char* error;      // the start of the refusal
};

TEST(TableFilterTest, KeepsOneConditionAndRefusesWhatWouldLeaveIt) {
  const Case cases[] = {
      // Conditions, kept without surrounding blanks.
      {"", D::kSqlite, "", nullptr},
      {" \t\n ", D::kPostgres, "", nullptr},
      {"  population > 1000000 \n", D::kSqlite, "population > 1000000", nullptr},
      {"(a = 1 or b = 2) and (c in (1, 2))", D::kPostgres, "(a = 1 or b = 2) and (c in (1, 2))",
       nullptr},
      // What quotes hold does not count, in the dialect's own quoting.
      {"name = 'a;b -- c /* d ) ('", D::kSqlite, "name = 'a;b -- c /* d ) ('", nullptr},
      {"name = 'it''s;'", D::kSqlServer, "name = 'it''s;'", nullptr},
      {"\"odd;)\"\"name\" = 1", D::kPostgres, "\"odd;)\"\"name\" = 1", nullptr},
      {"[a;)]]] = 1", D::kSqlServer, "[a;)]]] = 1", nullptr},
      {"`a;(` = 1", D::kSqlite, "`a;(` = 1", nullptr},
      {"[a;(] = 1", D::kSqlite, "[a;(] = 1", nullptr},
      {"x = $$a;b)$$", D::kPostgres, "x = $$a;b)$$", nullptr},
      {"x = $t$a $$ ;$t$", D::kPostgres, "x = $t$a $$ ;$t$", nullptr},
      {"x = E'\\';'", D::kPostgres, "x = E'\\';'", nullptr},
      {"x = $1 and a$b = 2", D::kPostgres, "x = $1 and a$b = 2", nullptr},
      {"path = 'C:\\'", D::kSqlite, "path = 'C:\\'", nullptr},
      {"(select max(id) from t where ok) > 3", D::kSqlite, "(select max(id) from t where ok) > 3",
       nullptr},
      // Ending the statement, with or without a second one.
      {"1=1; delete from t", D::kSqlite, nullptr, "The filter must be a single condition"},
      {"1=1;", D::kPostgres, nullptr, "The filter must be a single condition"},
      // A backslash ends nothing outside an escape string: the quote closes, the ";" counts.
      {"path = 'C:\\'; drop table t; --'", D::kPostgres, nullptr, "The filter must be a single"},
      {"name = 'a' || 'b' ;", D::kSqlServer, nullptr, "The filter must be a single condition"},
      // Comments that would swallow the rest of the page query.
      {"1=1 --", D::kSqlite, nullptr, "The filter cannot contain a comment"},
      {"1=1 /* x */", D::kPostgres, nullptr, "The filter cannot contain a comment"},
      // Parentheses that would let the filter close the WHERE and add clauses.
      {"1) union select * from secrets where (1", D::kSqlite, nullptr,
       "The filter closes a parenthesis"},
      {"(1=1", D::kPostgres, nullptr, "The filter leaves a parenthesis open"},
      // Quotes left open.
      {"name = 'abc", D::kSqlite, nullptr, "The filter leaves a quote open"},
      {"\"abc = 1", D::kPostgres, nullptr, "The filter leaves a quote open"},
      {"[abc = 1", D::kSqlServer, nullptr, "The filter leaves a quote open"},
      {"x = $$abc", D::kPostgres, nullptr, "The filter leaves a quote open"},
      {"x = E'abc\\'", D::kPostgres, nullptr, "The filter leaves a quote open"},
  };
  for (const auto& c : cases) {
    auto got = CheckTableFilter(c.filter, c.dialect);
    if (c.condition) {
      ASSERT_TRUE(got) << c.filter << ": " << got.error().Message();
      EXPECT_EQ(*got, c.condition);
    } else {
      ASSERT_FALSE(got) << c.filter;
      EXPECT_TRUE(got.error().Message().starts_with(c.error))
          << c.filter << ": " << got.error().Message();
    }
  }
  // The engine would end the text at a NUL.
  std::string withNul("a = 1", 5);
  withNul.insert(3, 1, '\0');
  ASSERT_FALSE(CheckTableFilter(withNul, D::kSqlite));
  EXPECT_EQ(CheckTableFilter(withNul, D::kSqlite).error().Message(),
            "The filter cannot contain a NUL character");
}

TEST(TableFilterTest, WhereClauseParenthesisesTheCondition) {
  EXPECT_EQ(WhereClause(""), "");
  EXPECT_EQ(WhereClause("a = 1 or b = 2"), " WHERE (a = 1 or b = 2) ");
}

}  // namespace
}  // namespace talu
