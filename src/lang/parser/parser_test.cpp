// Parser core: expressions, precedence, error messages and comment attachment.

#include "lang/parser/parser.h"

#include <gtest/gtest.h>

#include "lang/parser/parser_test_util.h"

namespace talu::lang::parser {
namespace {

using testing::As;
using testing::Parse;

// Parses «SELECT <expr>» and returns the one projection as its one-line text.
std::string Expr(const std::string& expr, int dialect = DialectGeneric) {
  // A failed parse returns its error text with an "error: " prefix, so a mismatch in a test shows
  // the parser's message rather than an empty string.
  auto out = Parse("SELECT " + expr, dialect);
  if (!out.ok) return "error: " + out.text;
  const auto& select = As<SelectStatement>(out.stmt);
  std::string text;
  // Several projections are joined with " | " so one string can check them all, as
  // ProjectionAliases does.
  for (const auto& p : select.Projections) text += (text.empty() ? "" : " | ") + p->String();
  return text;
}

// Every binary and unary expression prints in parentheses, so each string shows the tree shape.
// Some notable results: NOT binds tighter than = ("((NOT a) = b)"), IS NOT NULL is IS applied to
// (NOT NULL), and < binds tighter than =. A lowercase "not" keeps its case while null becomes
// NULL. A double-quoted string prints single-quoted, and "t. x" is a binary dot.
TEST(ParserExpressions, PrecedenceAndAssociativity) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a + b * c", "(a + (b * c))"},
      {"a - b - c", "((a - b) - c)"},
      {"a = 1 AND b = 2 OR c = 3", "(((a = 1) AND (b = 2)) OR (c = 3))"},
      {"a OR b AND c", "(a OR (b AND c))"},
      {"-a * b", "((- a) * b)"},
      {"NOT a = b", "((NOT a) = b)"},
      {"not x", "(not x)"},
      {"x IS NOT NULL", "(x IS (NOT NULL))"},
      {"a < b = c", "((a < b) = c)"},
      {"a = b < c", "(a = (b < c))"},
      {"(a + b) * c", "((a + b) * c)"},
      {"a % 2 / 3", "((a % 2) / 3)"},
      {"x LIKE 'a%'", "(x LIKE 'a%')"},
      {"x IN (1)", "(x IN 1)"},
      {"x IN (SELECT id FROM t)", "(x IN (SELECT id FROM t))"},
      {"COUNT(*)", "COUNT(*)"},
      {"f()", "f()"},
      {"f(a, b + 1, g(c))", "f(a, (b + 1), g(c))"},
      {"'it''s'", "'it''s'"},
      {"\"quoted\"", "'quoted'"},
      {"null", "NULL"},
      {"t. x", "(t . x)"},
      {"1.5e3", "1.5e3"},
  };
  for (const auto& [sql, want] : cases) EXPECT_EQ(Expr(sql), want) << sql;
}

// NOT LIKE and BETWEEN have no infix step, so the projection ends after x. The parse still
// succeeds, and stop.Index 9 is the offset of the word after "SELECT x ", left unread.
TEST(ParserExpressions, ExpressionsEndAtWordsWithoutInfixStep) {
  for (const char* sql : {"SELECT x NOT LIKE 'a%'", "SELECT x BETWEEN 1 AND 2"}) {
    auto out = Parse(sql);
    ASSERT_TRUE(out.ok) << sql;
    EXPECT_EQ(out.text, "SELECT x") << sql;
    EXPECT_EQ(out.stop.Index, 9) << sql;
  }
}

// These inputs record parse errors in out.errors. The list is compared in full and in order, so an
// input that produces two messages, such as IN with a comma, must produce both.
TEST(ParserExpressions, RecordedErrors) {
  struct Case {
    std::string sql;
    std::vector<std::string> errors;
  };
  const std::vector<Case> cases = {
      {"SELECT a FROM t WHERE x IN (1, 2)",
       {"expected next token to be RPAREN, got COMMA instead",
        "expected closing parenthesis after expression"}},
      {"SELECT COUNT(DISTINCT x)", {"no prefix parse function for DISTINCT found"}},
      {"SELECT f(a b)", {"expected ')' after function arguments"}},
      {"SELECT t.*", {"expected identifier after DOT, got ASTERISK"}},
      {"SELECT a FROM t WHERE x =", {"no prefix parse function for EOF found"}},
      {"SELECT (SELECT *)",
       {"failed to parse subquery: missing FROM clause with wildcard projection"}},
      {"SELECT (SELECT 1", {"expected closing parenthesis after subquery"}},
      {"SELECT a AS 1", {"expected identifier after AS, got NUMBER"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.sql).errors, c.errors) << c.sql;
}

// A missing right operand leaves a placeholder node in the tree that prints as shown, and ok stays
// true. The same input records an error in RecordedErrors, so ok does not mean the errors list is
// empty.
TEST(ParserExpressions, IncompleteBinaryExpressionStaysInTree) {
  auto out = Parse("SELECT a FROM t WHERE x =");
  ASSERT_TRUE(out.ok);
  EXPECT_EQ(out.text, "SELECT a FROM t WHERE (incomplete binary expression: =)");
}

TEST(ParserExpressions, NodePositions) {
  auto out = Parse("SELECT a +\n  f(b)");
  ASSERT_TRUE(out.ok);
  const auto& bin =
      static_cast<const BinaryExpression&>(*As<SelectStatement>(out.stmt).Projections[0]);
  EXPECT_EQ(bin.Pos(), (Position{1, 10, 9}));
  EXPECT_EQ(bin.Left->Pos(), (Position{1, 8, 7}));
  EXPECT_EQ(bin.Right->Pos(), (Position{2, 3, 13}));
}

// PostgreSQL operators stay binary, and ARRAY[...] prints with parentheses. In SQL Server, AS
// inside an expression and inside CAST becomes a binary AS, and a bracketed name prints bare with
// its space.
TEST(ParserExpressions, DialectForms) {
  EXPECT_EQ(Expr("a->>'k'", DialectPostgreSQL), "(a ->> 'k')");
  EXPECT_EQ(Expr("x::int", DialectPostgreSQL), "(x :: int)");
  EXPECT_EQ(Expr("a @> b", DialectPostgreSQL), "(a @> b)");
  EXPECT_EQ(Expr("ARRAY[1, 2]", DialectPostgreSQL), "ARRAY(1, 2)");
  EXPECT_EQ(Expr("ARRAY[]", DialectPostgreSQL), "ARRAY()");
  EXPECT_EQ(Expr("a AS b", DialectSQLServer), "(a AS b)");
  EXPECT_EQ(Expr("CAST(a AS int)", DialectSQLServer), "CAST((a AS int))");
  EXPECT_EQ(Expr("[my col]", DialectSQLServer), "my col");
}

// Projections may carry an alias in every dialect; it is kept as a binary AS expression.
TEST(ParserExpressions, ProjectionAliases) {
  EXPECT_EQ(Expr("a AS b, c + 1 AS d"), "(a AS b) | ((c + 1) AS d)");
  EXPECT_EQ(Expr("(SELECT 1) AS x, y"), "((SELECT 1) AS x) | y");
}

// Empty, blank and comment-only input all end as "unexpected end of input". Any other token that
// cannot start a statement is reported by its token type.
TEST(ParserCore, StatementDispatchErrors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "unexpected end of input"},
      {"   \n\t", "unexpected end of input"},
      {"-- only a comment", "unexpected end of input"},
      {";", "unexpected token SEMICOLON in statement"},
      {"VACUUM", "unexpected token IDENT in statement"},
      {"END", "unexpected token END in statement"},
  };
  for (const auto& [sql, want] : cases) {
    auto out = Parse(sql);
    EXPECT_FALSE(out.ok) << sql;
    EXPECT_EQ(out.text, want) << sql;
  }
}

// A comment attaches to the statement when it is on the same line or the line directly above it,
// and a blank line in between detaches it. Several block comments are kept in source order.
TEST(ParserCore, CommentsAttachToNodesOnTheirLineOrTheLineAbove) {
  struct Case {
    std::string sql;
    std::vector<std::string> comments;
  };
  const std::vector<Case> cases = {
      {"-- above\nSELECT 1", {"-- above"}},
      {"-- far\n\nSELECT 1", {}},
      {"SELECT a -- note", {"-- note"}},
      {"/* a */ /* b */ SELECT 1", {"/* a */", "/* b */"}},
  };
  for (const Case& c : cases) {
    auto out = Parse(c.sql);
    ASSERT_TRUE(out.ok) << c.sql;
    std::vector<std::string> got;
    for (const Comment& comment : out.stmt->GetComments()) got.push_back(comment.Text);
    EXPECT_EQ(got, c.comments) << c.sql;
  }
}

// Each of the six shapes nests 100000 levels: parentheses, unary minus, a + chain, EXPLAIN, UNION
// and JOIN. The process must survive them all, and the test requires only that each reports ok
// false.
TEST(ParserCore, DeepNestingIsRefusedNotFatal) {
  const int n = 100000;
  const std::vector<std::string> texts = {
      "SELECT " + std::string(n, '(') + "1" + std::string(n, ')'),
      [&] {
        std::string s = "SELECT ";
        for (int i = 0; i < n; ++i) s += "- ";
        return s + "1";
      }(),
      [&] {
        std::string s = "SELECT a";
        for (int i = 0; i < n; ++i) s += " + a";
        return s;
      }(),
      [&] {
        std::string s;
        for (int i = 0; i < n; ++i) s += "EXPLAIN ";
        return s + "SELECT 1";
      }(),
      [&] {
        std::string s = "SELECT 1";
        for (int i = 0; i < n; ++i) s += " UNION SELECT 1";
        return s;
      }(),
      [&] {
        std::string s = "SELECT a FROM t";
        for (int i = 0; i < n; ++i) s += " JOIN t ON a = b";
        return s;
      }(),
  };
  for (const std::string& sql : texts) {
    auto out = Parse(sql);
    // Only the first 40 characters are echoed, since each input is hundreds of thousands of
    // characters long.
    EXPECT_FALSE(out.ok) << sql.substr(0, 40);
  }
  // A chain of 500 ORs must still parse, so refusal cannot trigger at that length.
  std::string moderate = "SELECT a";
  for (int i = 0; i < 500; ++i) moderate += " OR a";
  EXPECT_TRUE(Parse(moderate).ok);
}

}  // namespace
}  // namespace talu::lang::parser
