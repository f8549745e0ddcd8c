// One-line printing of trees built by hand, for forms the parser does not produce.

#include "lang/parser/ast.h"

#include <gtest/gtest.h>

namespace talu::lang::parser {
namespace {

// Allocates a value-initialised node of type T so a test can set its fields directly.
template <typename T>
std::unique_ptr<T> Make() {
  return std::make_unique<T>();
}

// Returns the Identifier as an ExprPtr, which converts the owning pointer to the base type.
ExprPtr Ident(const std::string& v) {
  auto id = Make<Identifier>();
  id->Value = v;
  return id;
}

TEST(Ast, LiteralPrinting) {
  Literal s;
  s.Type = "string";
  s.Value = "it";
  EXPECT_EQ(s.String(), "'it'");
  Literal n;
  n.Type = "number";
  n.Value = "1.50";
  EXPECT_EQ(n.String(), "1.50");
}

// Right stays unset, so String() takes the incomplete path. The unary check only asserts that some
// marker text comes out.
TEST(Ast, IncompleteExpressions) {
  BinaryExpression b;
  b.Operator = "=";
  b.Left = Ident("a");
  EXPECT_EQ(b.String(), "(incomplete binary expression: =)");
  UnaryExpression u;
  u.Operator = "NOT";
  EXPECT_FALSE(u.String().empty());
}

// Having is set before any GroupBy, which shows it stays hidden until a GROUP BY exists.
TEST(Ast, SelectPrintsHavingOnlyWithGroupBy) {
  SelectStatement s;
  s.Projections.push_back(Ident("a"));
  s.Having = Ident("x");
  EXPECT_EQ(s.String(), "SELECT a");
  s.GroupBy.push_back(Ident("a"));
  EXPECT_EQ(s.String(), "SELECT a GROUP BY a HAVING x");
}

// Values holds one empty row that Default must still hide. Once Default is cleared and Values
// emptied, only the column list prints.
TEST(Ast, InsertDefaultIgnoresOtherFields) {
  InsertStatement s;
  s.Table = "t";
  s.Default = true;
  s.Columns = {"a"};
  s.Values.emplace_back();
  EXPECT_EQ(s.String(), "INSERT INTO t DEFAULT VALUES");
  s.Default = false;
  s.Values.clear();
  EXPECT_EQ(s.String(), "INSERT INTO t (a)");
}

TEST(Ast, CrossJoinWithoutOn) {
  JoinTableReference j;
  auto a = Make<SimpleTableReference>();
  a->Table = "a";
  auto b = Make<SimpleTableReference>();
  b->Table = "b";
  j.Left = std::move(a);
  j.Right = std::move(b);
  j.JoinType = JoinType::Cross;
  EXPECT_EQ(j.String(), "a CROSS JOIN b");
  EXPECT_EQ(j.TokenLiteral(), "CROSS JOIN");
}

// The value 9 lies outside every enumeration, so each call reaches its fallback: the default case
// for JoinTypeName, and the code after the switch for the others.
TEST(Ast, EnumerationNamesOutsideTheirRange) {
  EXPECT_EQ(JoinTypeName(static_cast<JoinType>(9)), "JOIN");
  EXPECT_EQ(SetOperationTypeName(static_cast<SetOperationType>(9)), "UNKNOWN");
  EXPECT_EQ(DropTypeName(static_cast<DropType>(9)), "UNKNOWN");
  EXPECT_EQ(PrivilegeTypeName(static_cast<PrivilegeType>(9)), "UNKNOWN");
}

TEST(Ast, TokenLiteralsAndTypeNames) {
  DeclareCursorStatement d;
  EXPECT_EQ(d.TokenLiteral(), "DECLARE CURSOR");
  OrderByExpression o;
  o.Expression = Ident("x");
  EXPECT_EQ(o.TokenLiteral(), "x");
  EXPECT_EQ(QualifiedTypeName(NodeKind::InsertStatement), "*parser.InsertStatement");
  EXPECT_EQ(QualifiedTypeName(NodeKind::ElseClause), "*parser.ElseClause");
  EXPECT_TRUE(d.GetComments().empty());
}

}  // namespace
}  // namespace talu::lang::parser
