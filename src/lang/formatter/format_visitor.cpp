// Layouts of queries and expressions, the writing primitives and the dispatch on node kinds.

#include "lang/formatter/format_visitor.h"

#include <algorithm>

namespace talu::lang::formatter {
namespace {

using namespace parser;

// Changes only ASCII a–z, so operators compare the same whatever case the source used; any other
// byte, UTF-8 included, is copied unchanged.
std::string UpperText(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Returns null both for a null node and for any other kind, so callers can test and cast in one
// step.
const BinaryExpression* AsBinary(const Node* n) {
  return n != nullptr && n->Kind() == NodeKind::BinaryExpression
             ? static_cast<const BinaryExpression*>(n)
             : nullptr;
}

// The operator is upper-cased first, so "and" and "Or" match as well.
bool IsAndOr(const Node* n) {
  const BinaryExpression* b = AsBinary(n);
  if (b == nullptr) return false;
  const std::string op = UpperText(b->Operator);
  return op == "AND" || op == "OR";
}

// Only a Literal whose Type is exactly "null" matches.
bool IsNullLiteral(const Node* n) {
  return n != nullptr && n->Kind() == NodeKind::Literal &&
         static_cast<const Literal*>(n)->Type == "null";
}

// Binding strength of a binary operator as the parser reads it back; 0 for an alias (AS),
// which is never put in parentheses.
int OperatorLevel(std::string_view op) {
  // Levels rise with binding strength: OR 1, AND 2, equality-like and IN/IS/LIKE 3, ordering 4,
  // additive 5, multiplicative 6; any operator not listed gets 8 and binds tightest.
  const std::string u = UpperText(op);
  if (u == "OR") return 1;
  if (u == "AND") return 2;
  if (u == "=" || u == "<>" || u == "!=" || u == "LIKE" || u == "IN" || u == "IS" || u == "@>" ||
      u == "<@") {
    return 3;
  }
  if (u == "<" || u == ">" || u == "<=" || u == ">=") return 4;
  if (u == "+" || u == "-") return 5;
  if (u == "*" || u == "/" || u == "%") return 6;
  if (u == "AS") return 0;
  return 8;
}

// Whether a binary operand must be written in parentheses so that the text reads back as the
// same tree: the parser keeps no node for the parentheses of the source.
bool NeedsParentheses(const Node* operand, int parentLevel, bool rightSide) {
  // Only binary operands are considered, so names, literals, calls and unary expressions are never
  // wrapped here.
  const BinaryExpression* b = AsBinary(operand);
  if (b == nullptr) return false;
  const int level = OperatorLevel(b->Operator);
  if (level == 0) return false;
  // A left operand is wrapped only when strictly weaker, because equal levels group to the left; a
  // right one is wrapped at equal level too. For a - (b - c) the right "-" has level 5, equal to
  // its parent's, so it is wrapped, while (a - b) - c comes out as "a - b - c".
  return rightSide ? level <= parentLevel : level < parentLevel;
}

}  // namespace

// Upper and lower case shift ASCII letters by 32; any other style writes the word as given.
void FormatVisitor::writeKeyword(std::string_view word) {
  switch (config_.KeywordCase) {
    case CaseStyle::UpperCase:
      for (char c : word) out_.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c);
      break;
    case CaseStyle::LowerCase:
      for (char c : word) out_.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c);
      break;
    default: out_.append(word); break;
  }
}

// Spaces mode writes level × IndentSize spaces (level 2 with size 4 gives 8), tab mode writes one
// tab per level; a negative count is clamped to zero.
void FormatVisitor::indent(int level) {
  if (config_.IndentStyle == IndentStyle::IndentSpaces) {
    out_.append(static_cast<std::size_t>(std::max(0, level * config_.IndentSize)), ' ');
  } else {
    out_.append(static_cast<std::size_t>(std::max(0, level)), '\t');
  }
}

// The new line is indented to level_, so callers change level_ before breaking, not after.
void FormatVisitor::lineBreak() {
  out_.push_back('\n');
  indent(level_);
}

// Inline style writes ", "; otherwise the comma leads the next line at the given level, e.g. "\n
// , b" at level 1 with four spaces.
void FormatVisitor::separator(int level) {
  if (config_.CommaStyle == CommaStyle::CommaInline) {
    out_.append(", ");
  } else {
    out_.push_back('\n');
    indent(level);
    out_.append(", ");
  }
}

// A null child writes nothing and succeeds, so optional parts can be passed without a check;
// comments attached to a node come before the node's text.
Status FormatVisitor::Visit(const Node* node) {
  if (node == nullptr) return std::nullopt;
  for (const Comment& c : node->GetComments()) visitComment(c);
  return visitKind(*node);
}

// Each kind is cast to its concrete type and sent to its layout, while the simplest statements are
// written inline here.
Status FormatVisitor::visitKind(const Node& node) {
  switch (node.Kind()) {
    case NodeKind::SelectStatement: return visitSelect(static_cast<const SelectStatement&>(node));
    case NodeKind::CompoundSelectStatement:
      return visitCompoundSelect(static_cast<const CompoundSelectStatement&>(node));
    case NodeKind::WithClause: return visitWithClause(static_cast<const WithClause&>(node));
    case NodeKind::CommonTableExpression:
      return visitCTE(static_cast<const CommonTableExpression&>(node));
    case NodeKind::SimpleTableReference:
      return visitTableRef(static_cast<const SimpleTableReference&>(node));
    case NodeKind::JoinTableReference:
      return visitJoinTableRef(static_cast<const JoinTableReference&>(node));
    case NodeKind::BinaryExpression:
      return visitBinaryExpr(static_cast<const BinaryExpression&>(node));
    case NodeKind::UnaryExpression:
      return visitUnaryExpr(static_cast<const UnaryExpression&>(node));
    case NodeKind::Literal: return visitLiteral(static_cast<const Literal&>(node));
    case NodeKind::Identifier:
      out_.append(static_cast<const Identifier&>(node).Value);
      return std::nullopt;
    case NodeKind::FunctionCall: return visitFunctionCall(static_cast<const FunctionCall&>(node));
    case NodeKind::OrderByExpression:
      return visitOrderByExpr(static_cast<const OrderByExpression&>(node));
    case NodeKind::SubqueryExpression:
      return visitSubqueryExpr(static_cast<const SubqueryExpression&>(node));
    case NodeKind::DropStatement: return visitDrop(static_cast<const DropStatement&>(node));
    case NodeKind::BeginStatement: return visitBegin(static_cast<const BeginStatement&>(node));
    case NodeKind::CommitStatement: writeKeyword("COMMIT"); return std::nullopt;
    case NodeKind::RollbackStatement: writeKeyword("ROLLBACK"); return std::nullopt;
    case NodeKind::DeclareStatement:
      return visitDeclare(static_cast<const DeclareStatement&>(node));
    case NodeKind::SetStatement: return visitSet(static_cast<const SetStatement&>(node));
    case NodeKind::IfStatement: return visitIf(static_cast<const IfStatement&>(node));
    case NodeKind::ElseIfClause: return visitElseIf(static_cast<const ElseIfClause&>(node));
    case NodeKind::ElseClause: return visitElse(static_cast<const ElseClause&>(node));
    case NodeKind::CreateProcedureStatement: return visitCreateRoutine("PROCEDURE", node);
    case NodeKind::CreateFunctionStatement: return visitCreateRoutine("FUNCTION", node);
    case NodeKind::CallStatement: return visitCall(static_cast<const CallStatement&>(node));
    case NodeKind::DeclareCursorStatement:
      return visitDeclareCursor(static_cast<const DeclareCursorStatement&>(node));
    case NodeKind::OpenCursorStatement:
      writeKeyword("OPEN");
      out_.append(" ").append(static_cast<const OpenCursorStatement&>(node).CursorName);
      return std::nullopt;
    case NodeKind::FetchCursorStatement:
      return visitFetchCursor(static_cast<const FetchCursorStatement&>(node));
    case NodeKind::CloseCursorStatement:
      writeKeyword("CLOSE");
      out_.append(" ").append(static_cast<const CloseCursorStatement&>(node).CursorName);
      return std::nullopt;
    case NodeKind::CreateTableStatement:
      return visitCreateTable(static_cast<const CreateTableStatement&>(node));
    case NodeKind::ExplainStatement:
      return visitExplain(static_cast<const ExplainStatement&>(node));
    // Any other kind stops formatting with an error text naming the type.
    default: return "unsupported node type: " + QualifiedTypeName(node.Kind());
  }
}

// A WITH clause stays on the SELECT line; each later clause is written only when present, on a new
// line at the current level, and always in the order FROM, WHERE, GROUP BY, HAVING, ORDER BY,
// LIMIT, OFFSET.
Status FormatVisitor::visitSelect(const SelectStatement& n) {
  if (n.With) {
    if (auto error = Visit(n.With.get())) return error;
    out_.push_back(' ');
  }
  writeKeyword("SELECT");
  if (n.Distinct) {
    out_.push_back(' ');
    writeKeyword("DISTINCT");
  }
  out_.push_back(' ');
  auto visit = [this](const auto& item) { return Visit(item.get()); };
  if (auto error = writeList(n.Projections, level_, visit)) return error;
  auto clause = [this](const char* word, const Node* node) -> Status {
    if (node == nullptr) return std::nullopt;
    lineBreak();
    writeKeyword(word);
    out_.push_back(' ');
    return Visit(node);
  };
  if (auto error = clause("FROM", n.From.get())) return error;
  if (auto error = clause("WHERE", n.Where.get())) return error;
  // These lists always use an inline ", ", whatever CommaStyle says, unlike the lists written by
  // writeList.
  auto commaList = [this](const char* word, const auto& items) -> Status {
    if (items.empty()) return std::nullopt;
    lineBreak();
    writeKeyword(word);
    out_.push_back(' ');
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out_.append(", ");
      // The check is made at compile time: elements that are owning pointers are visited through
      // get(), plain nodes through their address.
      if constexpr (requires { items[i].get(); }) {
        if (auto error = Visit(items[i].get())) return error;
      } else {
        if (auto error = Visit(&items[i])) return error;
      }
    }
    return std::nullopt;
  };
  if (auto error = commaList("GROUP BY", n.GroupBy)) return error;
  if (auto error = clause("HAVING", n.Having.get())) return error;
  if (auto error = commaList("ORDER BY", n.OrderBy)) return error;
  if (auto error = clause("LIMIT", n.Limit.get())) return error;
  return clause("OFFSET", n.Offset.get());
}

// The set operator sits on the line where the left query ends, e.g. "... FROM t UNION ALL SELECT a
// FROM u", since each SELECT breaks lines only before its own clauses.
Status FormatVisitor::visitCompoundSelect(const CompoundSelectStatement& n) {
  if (auto error = Visit(n.Left.get())) return error;
  out_.push_back(' ');
  writeKeyword(SetOperationTypeName(n.Operator));
  if (n.All) {
    out_.push_back(' ');
    writeKeyword("ALL");
  }
  out_.push_back(' ');
  return Visit(n.Right.get());
}

// The common table expressions are listed through writeList at the current level.
Status FormatVisitor::visitWithClause(const WithClause& n) {
  writeKeyword("WITH");
  if (n.Recursive) {
    out_.push_back(' ');
    writeKeyword("RECURSIVE");
  }
  out_.push_back(' ');
  return writeList(n.CTEs, level_, [this](const auto& cte) { return Visit(cte.get()); });
}

// HasMaterialized decides whether a word appears at all and Materialized which one; the query
// inside "AS (...)" is written one level deeper, so its clause lines indent further, and level_ is
// lowered again before the error is checked so it stays balanced.
Status FormatVisitor::visitCTE(const CommonTableExpression& n) {
  out_.append(n.Name);
  if (n.HasMaterialized) {
    out_.push_back(' ');
    writeKeyword(n.Materialized ? "MATERIALIZED" : "NOT MATERIALIZED");
  }
  if (!n.ColumnNames.empty()) {
    out_.append(" (");
    for (std::size_t i = 0; i < n.ColumnNames.size(); ++i) {
      if (i > 0) out_.append(", ");
      out_.append(n.ColumnNames[i]);
    }
    out_.push_back(')');
  }
  out_.push_back(' ');
  writeKeyword("AS");
  out_.append(" (");
  ++level_;
  Status error = Visit(n.Query.get());
  --level_;
  if (error) return error;
  out_.push_back(')');
  return std::nullopt;
}

// AS is written only when the source had it, so both "t x" and "t AS x" come back as written.
Status FormatVisitor::visitTableRef(const SimpleTableReference& n) {
  out_.append(n.Table);
  if (!n.Alias.empty()) {
    out_.push_back(' ');
    if (n.ExplicitAS) {
      writeKeyword("AS");
      out_.push_back(' ');
    }
    out_.append(n.Alias);
  }
  return std::nullopt;
}

// Each join begins a new line, so a chain of joins nested on the left comes out one join per line.
Status FormatVisitor::visitJoinTableRef(const JoinTableReference& n) {
  if (auto error = Visit(n.Left.get())) return error;
  lineBreak();
  writeKeyword(JoinTypeName(n.JoinType));
  out_.push_back(' ');
  if (auto error = Visit(n.Right.get())) return error;
  if (n.On) {
    out_.push_back(' ');
    writeKeyword("ON");
    out_.push_back(' ');
    return Visit(n.On.get());
  }
  return std::nullopt;
}

// The parentheses are written only when asked for, around whatever Visit writes for the operand.
Status FormatVisitor::visitOperand(const Expression* operand, bool parenthesise) {
  if (!parenthesise) return Visit(operand);
  out_.push_back('(');
  if (auto error = Visit(operand)) return error;
  out_.push_back(')');
  return std::nullopt;
}

Status FormatVisitor::visitBinaryExpr(const BinaryExpression& n) {
  const std::string op = UpperText(n.Operator);
  const int level = OperatorLevel(n.Operator);
  // AND and OR ignore levels: an AND or OR child is always wrapped, so "(a AND b) AND c" and "a
  // AND (b OR c)" both keep their grouping in the text.
  if (op == "AND" || op == "OR") {
    if (auto error = visitOperand(n.Left.get(), IsAndOr(n.Left.get()))) return error;
    out_.push_back(' ');
    // op is already upper-cased, and writeKeyword can still lower it under the lower case style.
    writeKeyword(op);
    out_.push_back(' ');
    return visitOperand(n.Right.get(), IsAndOr(n.Right.get()));
  }
  if (auto error = visitOperand(n.Left.get(), NeedsParentheses(n.Left.get(), level, false))) {
    return error;
  }
  out_.push_back(' ');
  // IS is laid out separately, so a right side of NOT over null comes out as "x IS NOT NULL" and a
  // bare null as "x IS NULL", not as a unary expression.
  if (op == "IS") {
    writeKeyword("IS");
    out_.push_back(' ');
    const Node* right = n.Right.get();
    if (right != nullptr && right->Kind() == NodeKind::UnaryExpression &&
        UpperText(static_cast<const UnaryExpression*>(right)->Operator) == "NOT") {
      const auto* unary = static_cast<const UnaryExpression*>(right);
      writeKeyword("NOT");
      out_.push_back(' ');
      if (IsNullLiteral(unary->Operand.get())) {
        writeKeyword("NULL");
        return std::nullopt;
      }
      // After IS NOT, any binary operand is parenthesised regardless of its level.
      return visitOperand(unary->Operand.get(), AsBinary(unary->Operand.get()) != nullptr);
    }
    if (IsNullLiteral(right)) {
      writeKeyword("NULL");
      return std::nullopt;
    }
    return visitOperand(n.Right.get(), NeedsParentheses(right, level, true));
  }
  // Other operators keep their source spelling through writeKeyword: symbols pass unchanged and
  // words such as LIKE follow the case setting.
  writeKeyword(n.Operator);
  out_.push_back(' ');
  // A list or value after IN keeps its parentheses; a subquery writes its own.
  const bool inList = op == "IN" && n.Right && n.Right->Kind() != NodeKind::SubqueryExpression;
  // For "a IN (1, 2)" the right side is not a subquery, so it is wrapped whatever its level.
  return visitOperand(n.Right.get(), inList || NeedsParentheses(n.Right.get(), level, true));
}

Status FormatVisitor::visitUnaryExpr(const UnaryExpression& n) {
  // NOT over a null literal is written as the two keywords "NOT NULL".
  if (UpperText(n.Operator) == "NOT" && IsNullLiteral(n.Operand.get())) {
    writeKeyword("NOT");
    out_.push_back(' ');
    writeKeyword("NULL");
    return std::nullopt;
  }
  writeKeyword(n.Operator);
  out_.push_back(' ');
  const BinaryExpression* operand = AsBinary(n.Operand.get());
  // A binary operand is wrapped unless its operator is unlisted (level 8), e.g. "NOT (a = b)"; an
  // AS, level 0, is wrapped here too.
  return visitOperand(n.Operand.get(), operand != nullptr && OperatorLevel(operand->Operator) < 8);
}

// Numbers and any other non-string literals are written as their stored text; a string's Value
// goes between quotes as stored.
Status FormatVisitor::visitLiteral(const Literal& n) {
  if (n.Type == "string") {
    // A double-quoted text keeps its quotes: most databases read it as a name.
    const char quote = n.Quote == '"' ? '"' : '\'';
    out_.push_back(quote);
    out_.append(n.Value);
    out_.push_back(quote);
  } else {
    out_.append(n.Value);
  }
  return std::nullopt;
}

// Arguments go to writeList at the current level, not one deeper as in CALL.
Status FormatVisitor::visitFunctionCall(const FunctionCall& n) {
  out_.append(n.Name).push_back('(');
  auto visit = [this](const auto& arg) { return Visit(arg.get()); };
  if (auto error = writeList(n.Arguments, level_, visit)) return error;
  out_.push_back(')');
  return std::nullopt;
}

Status FormatVisitor::visitOrderByExpr(const OrderByExpression& n) {
  if (auto error = Visit(n.Expression.get())) return error;
  out_.push_back(' ');
  // A direction is always written, so an item whose Ascending is true comes back with an explicit
  // ASC.
  writeKeyword(n.Ascending ? "ASC" : "DESC");
  return std::nullopt;
}

// The subquery is laid out by a separate visitor into its own string, starting at the current
// level, then put between parentheses.
Status FormatVisitor::visitSubqueryExpr(const SubqueryExpression& n) {
  std::string inner;
  int level = level_;
  FormatVisitor nested(config_, inner, level);
  if (auto error = nested.Visit(n.Query.get())) return error;
  // Each line break becomes a space but the indentation after it stays, so at level 0 "SELECT
  // a\nFROM t" reads "SELECT a FROM t", while deeper levels leave several spaces between clauses.
  std::replace(inner.begin(), inner.end(), '\n', ' ');
  out_.push_back('(');
  out_.append(inner);
  out_.push_back(')');
  return std::nullopt;
}

// A multi-line comment is copied and the node follows on the same line; a single-line comment gets
// a line break unless its text already ends with one, so the node text never lands inside it.
void FormatVisitor::visitComment(const Comment& c) {
  out_.append(c.Text);
  if (!c.MultiLine && (c.Text.empty() || c.Text.back() != '\n')) lineBreak();
}

}  // namespace talu::lang::formatter
