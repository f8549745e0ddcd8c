/*
 * Tests ParseStatementBoundaries, which splits a script into statements and fails as a whole if
 * any statement fails to parse. Each expected boundary pairs a Start and End Position, given as
 * {line, column, byte index}, with the statement's SQL text, which always ends in a single
 * semicolon. The cases show that line and column count from the statement's own first character,
 * while the index is a byte offset into the whole script. The last test shows that both
 * containment checks include the End index and decide by index.
 */
#include "lang/parser/boundaries.h"

#include <gtest/gtest.h>

namespace talu::lang::parser {
namespace {

TEST(Boundaries, ScriptsWithoutStatements) {
  // Empty input, whitespace only, or nothing but separators must succeed with an empty list rather
  // than fail.
  for (const char* sql : {"", "  \n\t", ";;  ;", " ; \n ;"}) {
    auto b = ParseStatementBoundaries(sql);
    ASSERT_TRUE(b.has_value()) << sql;
    EXPECT_TRUE(b->empty()) << sql;
  }
}

TEST(Boundaries, StartEndAndText) {
  struct Expect {
    Position start, end;
    std::string sql;
  };
  struct Case {
    std::string script;
    std::vector<Expect> boundaries;
  };
  // End is the offset just past the statement text, for example 8 for "SELECT 1" whether or not a
  // semicolon follows. In "SELECT a b FROM t", End stops at the b (index 9, column 10), yet SQL
  // still holds the whole text. The no-break space case starts at index 2 because it takes two
  // bytes in UTF-8.
  const std::vector<Case> cases = {
      {"SELECT 1;\nSELECT 2;",
       {{{1, 1, 0}, {1, 9, 8}, "SELECT 1;"}, {{1, 1, 10}, {1, 9, 18}, "SELECT 2;"}}},
      {"SELECT 1", {{{1, 1, 0}, {1, 9, 8}, "SELECT 1;"}}},
      {"SELECT a\nFROM t", {{{1, 1, 0}, {2, 7, 15}, "SELECT a\nFROM t;"}}},
      {"SELECT a b FROM t", {{{1, 1, 0}, {1, 10, 9}, "SELECT a b FROM t;"}}},
      {"\fSELECT 1", {{{1, 1, 1}, {1, 9, 9}, "SELECT 1;"}}},
      {"\u00a0SELECT 1", {{{1, 1, 2}, {1, 9, 10}, "SELECT 1;"}}},
      // Semicolons inside strings, quoted names and comments do not separate statements.
      {"SELECT 'a;b'", {{{1, 1, 0}, {1, 13, 12}, "SELECT 'a;b';"}}},
      {"SELECT \"a;b\" -- x;y\n; SELECT 2 /* ; */",
       {{{1, 1, 0}, {1, 20, 19}, "SELECT \"a;b\" -- x;y;"},
        {{1, 1, 22}, {1, 17, 38}, "SELECT 2 /* ; */;"}}},
      {"SELECT 'it''s'; SELECT 2",
       {{{1, 1, 0}, {1, 15, 14}, "SELECT 'it''s';"}, {{1, 1, 16}, {1, 9, 24}, "SELECT 2;"}}},
  };
  for (const Case& c : cases) {
    auto got = ParseStatementBoundaries(c.script);
    ASSERT_TRUE(got.has_value()) << c.script << ": " << got.error();
    ASSERT_EQ(got->size(), c.boundaries.size()) << c.script;
    for (std::size_t i = 0; i < got->size(); ++i) {
      EXPECT_EQ((*got)[i].Start, c.boundaries[i].start) << c.script << " #" << i;
      EXPECT_EQ((*got)[i].End, c.boundaries[i].end) << c.script << " #" << i;
      EXPECT_EQ((*got)[i].SQL, c.boundaries[i].sql) << c.script << " #" << i;
    }
  }
}

TEST(Boundaries, OneFailingStatementFailsTheScript) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT 1; SELECT 'a",
       "error parsing statement at line 1, column 1: failed during projection parsing: no "
       "prefix parse function for ILLEGAL found"},
      {"CREATE PROCEDURE p() BEGIN SELECT 1; END",
       "error parsing statement at line 1, column 1: expected END at the end of procedure body"},
      {"SELECT 1;\n\n  VACUUM",
       "error parsing statement at line 1, column 1: unexpected token IDENT in statement"},
  };
  for (const auto& [script, want] : cases) {
    auto got = ParseStatementBoundaries(script);
    ASSERT_FALSE(got.has_value()) << script;
    EXPECT_EQ(got.error(), want);
  }
}

TEST(Boundaries, ContainsIndexIncludesBothEnds) {
  auto got = ParseStatementBoundaries("SELECT 1;\nSELECT 2;");
  ASSERT_TRUE(got.has_value());
  const StatementBoundary& first = (*got)[0];
  EXPECT_TRUE(first.ContainsIndex(0));
  EXPECT_TRUE(first.ContainsIndex(8));
  EXPECT_FALSE(first.ContainsIndex(9));
  EXPECT_TRUE(first.ContainsPosition(Position{7, 7, 8}));
  EXPECT_FALSE(first.ContainsPosition(Position{1, 1, 9}));
}

}  // namespace
}  // namespace talu::lang::parser
