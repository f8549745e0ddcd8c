// SELECT statements: clauses, joins, derived tables, compound selects and WITH.

#include <gtest/gtest.h>

#include "lang/parser/parser.h"
#include "lang/parser/parser_test_util.h"

namespace talu::lang::parser {
namespace {

using testing::As;
using testing::Parse;

// Each pair maps an input to its printed form. Keywords come out upper case, binary expressions in
// parentheses, a missing direction as ASC and LEFT OUTER as LEFT. The last three cases parse
// successfully but print less than the input: the comma after t1, the trailing comment and a
// HAVING without GROUP BY are not part of the printed statement.
TEST(ParserSelect, PrintedForms) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT 1", "SELECT 1"},
      {"select distinct a, b from t where a > 1 group by a, b having count(*) > 2 order by a "
       "desc, b limit 10 offset 5",
       "SELECT DISTINCT a, b FROM t WHERE (a > 1) GROUP BY a, b HAVING (count(*) > 2) ORDER BY a "
       "DESC, b ASC LIMIT 10 OFFSET 5"},
      {"SELECT a FROM t1 JOIN t2 ON t1.id = t2.id LEFT OUTER JOIN t3 ON t3.id = t2.id",
       "SELECT a FROM t1 JOIN t2 ON (t1.id = t2.id) LEFT JOIN t3 ON (t3.id = t2.id)"},
      {"SELECT a FROM t1 INNER JOIN t2 ON x RIGHT JOIN t3 ON y FULL JOIN t4 ON z",
       "SELECT a FROM t1 INNER JOIN t2 ON x RIGHT JOIN t3 ON y FULL JOIN t4 ON z"},
      {"SELECT * FROM t AS x", "SELECT * FROM t AS x"},
      {"SELECT * FROM t x", "SELECT * FROM t x"},
      {"SELECT * FROM (SELECT 1) AS x", "SELECT * FROM (SELECT 1) AS x"},
      {"SELECT * FROM (SELECT 1) x", "SELECT * FROM (SELECT 1) x"},
      {"SELECT * FROM (t1 JOIN t2 ON a = b)", "SELECT * FROM t1 JOIN t2 ON (a = b)"},
      {"SELECT 1 UNION ALL SELECT 2 UNION SELECT 3", "SELECT 1 UNION ALL SELECT 2 UNION SELECT 3"},
      {"SELECT 1 INTERSECT SELECT 2 EXCEPT SELECT 3",
       "SELECT 1 INTERSECT SELECT 2 EXCEPT SELECT 3"},
      {"WITH RECURSIVE c (n) AS (SELECT 1), d AS (SELECT 2) SELECT n FROM c",
       "WITH RECURSIVE c (n) AS (SELECT 1), d AS (SELECT 2) SELECT n FROM c"},
      {"SELECT a FROM t1, t2", "SELECT a FROM t1"},
      {"SELECT a -- note", "SELECT a"},
      {"SELECT a FROM t HAVING x", "SELECT a FROM t"},
  };
  // out.text is the printed statement here, and the failure message in the Errors test below.
  for (const auto& [sql, want] : cases) {
    auto out = Parse(sql);
    EXPECT_TRUE(out.ok) << sql << ": " << out.text;
    EXPECT_EQ(out.text, want) << sql;
  }
}

// Each input must fail with exactly this message. Nested failures carry the prefix of every
// enclosing parse step, as in the derived table, EXCEPT and CTE cases.
TEST(ParserSelect, Errors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT t.* FROM t",
       "failed during projection parsing: expected identifier after DOT, got ASTERISK"},
      {"SELECT *", "missing FROM clause with wildcard projection"},
      {"SELECT a, *", "missing FROM clause with wildcard projection"},
      {"SELECT a ORDER BY a NULLS LAST", "failed to parse ORDER BY expressions"},
      {"SELECT a GROUP a", "expected BY after GROUP"},
      {"SELECT a ORDER a", "expected BY after ORDER"},
      {"SELECT a GROUP BY", "failed to parse GROUP BY expressions"},
      {"SELECT a GROUP BY a HAVING", "failed to parse HAVING expression"},
      {"SELECT a WHERE", "failed to parse WHERE expression"},
      {"SELECT a LIMIT", "failed to parse LIMIT expression"},
      {"SELECT a OFFSET", "failed to parse OFFSET expression"},
      {"SELECT a FROM 1", "expected table name, got 1"},
      {"SELECT a FROM t AS", "expected alias after AS"},
      {"SELECT a FROM (SELECT 1) AS", "expected alias after AS"},
      {"SELECT a FROM (SELECT 1", "expected closing parenthesis after subquery in FROM clause"},
      {"SELECT a FROM (SELECT *)",
       "failed to parse subquery in FROM clause: missing FROM "
       "clause with wildcard projection"},
      {"SELECT a FROM (t", "expected closing parenthesis"},
      {"SELECT a FROM t JOIN u", "expected ON after JOIN clause"},
      {"SELECT a FROM t JOIN u ON", "failed to parse ON condition"},
      {"SELECT a FROM t INNER u", "expected JOIN after INNER"},
      {"SELECT a FROM t LEFT OUTER u", "expected JOIN after LEFT"},
      {"SELECT a FROM t RIGHT u", "expected JOIN after RIGHT"},
      {"SELECT a FROM t FULL u", "expected JOIN after FULL"},
      {"SELECT 1 UNION 2", "expected SELECT after UNION, got NUMBER"},
      {"SELECT 1 EXCEPT SELECT *",
       "failed to parse right side of EXCEPT: missing FROM clause "
       "with wildcard projection"},
      {"WITH 1 AS (SELECT 1) SELECT 1", "expected CTE name, got NUMBER"},
      {"WITH c (1) AS (SELECT 1) SELECT 1", "expected column name in CTE definition"},
      {"WITH c (a b) AS (SELECT 1) SELECT 1",
       "expected comma between column names in CTE definition"},
      {"WITH c (SELECT 1) SELECT 1", "expected column name in CTE definition"},
      {"WITH c SELECT 1", "expected AS after CTE name"},
      {"WITH c AS SELECT 1", "expected opening parenthesis after AS"},
      {"WITH c AS (DELETE) SELECT 1", "expected SELECT statement in CTE definition, got DELETE"},
      {"WITH c AS (SELECT *) SELECT 1",
       "failed to parse SELECT statement in CTE definition: missing FROM clause with wildcard "
       "projection"},
      {"WITH c AS (SELECT 1", "expected closing parenthesis after CTE query"},
  };
  for (const auto& [sql, want] : cases) {
    auto out = Parse(sql);
    EXPECT_FALSE(out.ok) << sql;
    EXPECT_EQ(out.text, want) << sql;
  }
}

// For a bad direction word the returned text is the generic ORDER BY message, so the specific one
// is checked through out.errors instead.
TEST(ParserSelect, OrderByItemsAndRecordedError) {
  auto out = Parse("SELECT a FROM t ORDER BY a DESC, b");
  ASSERT_TRUE(out.ok);
  const auto& select = As<SelectStatement>(out.stmt);
  ASSERT_EQ(select.OrderBy.size(), 2u);
  EXPECT_FALSE(select.OrderBy[0].Ascending);
  EXPECT_TRUE(select.OrderBy[1].Ascending);
  // NULLS reaches the ASC/DESC check because it arrives as an identifier in the peek token after
  // the item.
  EXPECT_EQ(Parse("SELECT a ORDER BY a NULLS LAST").errors,
            (std::vector<std::string>{"expected ASC or DESC, got NULLS"}));
}

TEST(ParserSelect, JoinsNestToTheLeftAtTheLeftSidePosition) {
  auto out = Parse("SELECT a FROM t1 JOIN t2 ON x LEFT JOIN t3 ON y");
  ASSERT_TRUE(out.ok);
  const auto& outer = static_cast<const JoinTableReference&>(*As<SelectStatement>(out.stmt).From);
  EXPECT_EQ(outer.JoinType, JoinType::Left);
  EXPECT_EQ(outer.Pos(), (Position{1, 15, 14}));
  ASSERT_EQ(outer.Left->Kind(), NodeKind::JoinTableReference);
  EXPECT_EQ(static_cast<const JoinTableReference&>(*outer.Left).JoinType, JoinType::Join);
}

// The top node's position is the first UNION, at byte offset 9 and column 10. Its ALL belongs to
// the first operator, while the nested right node, "SELECT 2 UNION SELECT 3", has none.
TEST(ParserSelect, CompoundSelectsNestToTheRight) {
  auto out = Parse("SELECT 1 UNION ALL SELECT 2 UNION SELECT 3");
  ASSERT_TRUE(out.ok);
  const auto& top = As<CompoundSelectStatement>(out.stmt);
  EXPECT_TRUE(top.All);
  EXPECT_EQ(top.Pos(), (Position{1, 10, 9}));
  ASSERT_EQ(top.Right->Kind(), NodeKind::CompoundSelectStatement);
  EXPECT_FALSE(static_cast<const CompoundSelectStatement&>(*top.Right).All);
}

// Offsets per case: 16 is the comma after t1, and 9 is 'b', taken neither as alias nor as clause.
// 15 is the semicolon, which the SELECT parser leaves for its caller. 44 is BY.
TEST(ParserSelect, StopPositions) {
  struct Case {
    std::string sql;
    int stop;  // byte offset of the first token not taken
  };
  const std::vector<Case> cases = {
      {"SELECT a FROM t1, t2", 16},
      {"SELECT a b FROM t", 9},
      {"SELECT a FROM t;", 15},
      // The subquery leaves the current token on ORDER and WHERE steps once more.
      {"SELECT a FROM t WHERE x IN (SELECT 1) ORDER BY a", 44},
  };
  for (const Case& c : cases) {
    auto out = Parse(c.sql);
    ASSERT_TRUE(out.ok) << c.sql;
    EXPECT_EQ(out.stop.Index, c.stop) << c.sql;
  }
}

// TOP drops the LIMIT that follows it, SQLite's "LIMIT 5, 10" prints as count 10 and offset 5, and
// NOT MATERIALIZED survives the round trip under PostgreSQL.
TEST(ParserSelect, DialectClauses) {
  auto top = Parse("SELECT TOP 5 a FROM t LIMIT 3", DialectSQLServer);
  ASSERT_TRUE(top.ok) << top.text;
  EXPECT_EQ(top.text, "SELECT TOP 5 a FROM t");
  auto limit = Parse("SELECT a FROM t LIMIT 5, 10", DialectSQLite);
  ASSERT_TRUE(limit.ok);
  EXPECT_EQ(limit.text, "SELECT a FROM t LIMIT 10 OFFSET 5");
  auto cte = Parse("WITH c NOT MATERIALIZED AS (SELECT 1) SELECT 1", DialectPostgreSQL);
  ASSERT_TRUE(cte.ok);
  EXPECT_EQ(cte.text, "WITH c NOT MATERIALIZED AS (SELECT 1) SELECT 1");
}

// The comment after the last projection is attached to the statement once, with its text kept
// whole and MultiLine false.
TEST(ParserSelect, OneCommentAttachedForTrailingComment) {
  auto out = Parse("SELECT a -- note");
  ASSERT_TRUE(out.ok);
  ASSERT_EQ(out.stmt->GetComments().size(), 1u);
  EXPECT_EQ(out.stmt->GetComments()[0].Text, "-- note");
  EXPECT_FALSE(out.stmt->GetComments()[0].MultiLine);
}

}  // namespace
}  // namespace talu::lang::parser
