// The formatter's tree walker: one layout per node kind, written into a buffer it does not
// own. Used by one formatter on one thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lang/formatter/formatter.h"
#include "lang/parser/ast.h"

namespace talu::lang::formatter {

// An error text, or nothing on success.
using Status = std::optional<std::string>;

class FormatVisitor {
 public:
  // Stores only references: the configuration, buffer and level must outlive the visitor, and
  // every write goes straight into the caller's buffer.
  FormatVisitor(const Config& config, std::string& out, int& level)
      : config_(config), out_(out), level_(level) {}

  // Writes the node's comments, then the node; an absent node writes nothing.
  Status Visit(const parser::Node* node);

 private:
  Status visitKind(const parser::Node& node);
  void writeKeyword(std::string_view word);
  void indent(int level);
  void lineBreak();
  void separator(int level);
  template <typename List, typename Write>
  Status writeList(const List& items, int level, Write write);
  Status writeBody(const std::vector<parser::StmtPtr>& body);
  Status visitOperand(const parser::Expression* operand, bool parenthesise);

  Status visitSelect(const parser::SelectStatement& n);
  Status visitCompoundSelect(const parser::CompoundSelectStatement& n);
  Status visitWithClause(const parser::WithClause& n);
  Status visitCTE(const parser::CommonTableExpression& n);
  Status visitTableRef(const parser::SimpleTableReference& n);
  Status visitJoinTableRef(const parser::JoinTableReference& n);
  Status visitBinaryExpr(const parser::BinaryExpression& n);
  Status visitUnaryExpr(const parser::UnaryExpression& n);
  Status visitLiteral(const parser::Literal& n);
  Status visitFunctionCall(const parser::FunctionCall& n);
  Status visitOrderByExpr(const parser::OrderByExpression& n);
  Status visitSubqueryExpr(const parser::SubqueryExpression& n);
  void visitComment(const parser::Comment& c);
  Status visitDrop(const parser::DropStatement& n);
  Status visitBegin(const parser::BeginStatement& n);
  Status visitDeclare(const parser::DeclareStatement& n);
  Status visitSet(const parser::SetStatement& n);
  Status visitIf(const parser::IfStatement& n);
  Status visitElseIf(const parser::ElseIfClause& n);
  Status visitElse(const parser::ElseClause& n);
  Status visitCreateRoutine(const char* kind, const parser::Node& n);
  Status visitCall(const parser::CallStatement& n);
  Status visitDeclareCursor(const parser::DeclareCursorStatement& n);
  Status visitFetchCursor(const parser::FetchCursorStatement& n);
  Status visitCreateTable(const parser::CreateTableStatement& n);
  Status visitExplain(const parser::ExplainStatement& n);

  // The visitor holds no state of its own. Output and nesting depth live in the Formatter that
  // owns these objects, and they persist after the visitor is gone.
  const Config& config_;
  std::string& out_;
  int& level_;
};

template <typename List, typename Write>
inline Status FormatVisitor::writeList(const List& items, int level, Write write) {
  bool first = true;
  for (const auto& item : items) {
    if (!first) separator(level);
    first = false;
    if (auto error = write(item)) return error;
  }
  return std::nullopt;
}

}  // namespace talu::lang::formatter
