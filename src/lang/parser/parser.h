// The lenient, partial SQL parser: turns the tokens of one text into syntax-tree statements,
// one per ParseStatement call. Expressions are parsed by precedence climbing (a Pratt parser);
// clauses and statements by recursive descent. A statement step stops at the first token that
// does not continue what it has built; nothing requires the text to be used up.
//
// A Parser is used by one thread from construction to its last call. The process-wide
// precedence table it reads is filled once on first use and only read afterwards.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lang/expected.h"
#include "lang/parser/ast.h"
#include "lang/tokenizer/tokenizer.h"

namespace talu::lang::parser {

using tokenizer::Token;
using tokenizer::TokenType;

inline constexpr int DialectGeneric = 0;
inline constexpr int DialectSQLServer = 1;
inline constexpr int DialectPostgreSQL = 2;
inline constexpr int DialectSQLite = 4;

struct ParserConfig {
  int Dialect = DialectGeneric;
  std::optional<tokenizer::TokenizerConfig> TokenizerConfig;
};

template <typename T>
using ParseResult = Expected<T, std::string>;

// Nesting deeper than this (parentheses, operator chains, nested statements) is refused with
// an error instead of exhausting the stack.
inline constexpr int kMaxNestingDepth = 1000;

class Parser {
 public:
  // `input` must outlive the parser. A null config means the generic dialect.
  explicit Parser(std::string_view input, const ParserConfig* config = nullptr);
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Parses one statement starting at the current token.
  ParseResult<StmtPtr> ParseStatement();

  // Messages recorded by expression steps, in the order recorded.
  const std::vector<std::string>& Errors() const { return errors_; }

  // The current token: after ParseStatement, the first token the statement did not take.
  const Token& CurToken() const { return curToken_; }
  // Moves to the next token (comments on the way are recorded as pending comments).
  void NextToken() { nextToken(); }

  // The first token that a statement step stepped over without taking it into the tree (the
  // rest of a CTE query, a word after a subquery projection), if any.
  const std::optional<Token>& FirstSkippedToken() const { return skipped_; }

 private:
  // Core (parser.cpp).
  void nextToken();
  bool expectPeek(TokenType type);
  void peekError(TokenType type);
  void addError(std::string message) { errors_.push_back(std::move(message)); }
  int precedenceOf(const Token& tok) const;
  int curPrecedence() const { return precedenceOf(curToken_); }
  int peekPrecedence() const { return precedenceOf(peekToken_); }
  bool hasInfix(TokenType type) const;
  Position curTokenPosition() const;
  void attachCommentsToNode(Node& node);
  void noteSkipped() {
    if (!skipped_) skipped_ = curToken_;
  }

  // Expressions (parser_expressions.cpp).
  ExprPtr parseExpression(int level);
  ExprPtr parsePrefix();
  ExprPtr parseDialectAlias(ExprPtr left);
  ExprPtr parseIdentifierOrFunctionCall();
  ExprPtr parseArrayConstructor();
  ExprPtr parseStringLiteral();
  ExprPtr parseNumberLiteral();
  ExprPtr parseNullLiteral();
  ExprPtr parsePrefixExpression();
  ExprPtr parseInfixExpression(ExprPtr left);
  ExprPtr parseInfixDotExpression(ExprPtr left);
  ExprPtr parseParenthesizedExpression();
  std::optional<std::vector<ExprPtr>> parseExpressionList();

  // Data-change and definition statements (parser_statements.cpp).
  ParseResult<StmtPtr> dispatchStatement(std::unique_ptr<WithClause> with);
  ParseResult<StmtPtr> parseInsertStatement();
  ParseResult<StmtPtr> parseUpdateStatement();
  ParseResult<StmtPtr> parseDeleteStatement();
  ParseResult<StmtPtr> parseDropStatement();
  ParseResult<StmtPtr> parseCreateStatement();
  ParseResult<StmtPtr> parseCreateTableStatement();
  ParseResult<std::unique_ptr<ColumnDefinition>> parseColumnDefinition();
  ParseResult<StmtPtr> parseCreateProcedureStatement();
  ParseResult<StmtPtr> parseCreateFunctionStatement();
  ParseResult<std::unique_ptr<ParameterDefinition>> parseParameterDefinition();
  std::optional<std::string> parseIfNotExists(const char* kind, bool& ifNotExists);
  std::optional<std::string> parseRoutineSignature(
      const char* kind, std::string& name, bool& ifNotExists,
      std::vector<std::unique_ptr<ParameterDefinition>>& params);
  std::optional<std::string> parseRoutineBody(const char* kind, std::vector<StmtPtr>& body);

  // SELECT (parser_select.cpp).
  ParseResult<StmtPtr> parseSelectStatement();
  std::optional<std::string> parseSelectClauses(SelectStatement& stmt);
  std::optional<std::vector<ExprPtr>> parseProjections();
  bool parseProjectionAlias(ExprPtr& expr, bool& afterSubquery);
  ParseResult<TableRefPtr> parseTableReference();
  ParseResult<TableRefPtr> parseSimpleTableReference();
  ParseResult<TableRefPtr> parseDerivedTableReference(Position pos);
  ParseResult<JoinType> parseJoinType();
  std::optional<std::vector<OrderByExpression>> parseOrderByExpressions();
  ParseResult<StmtPtr> parseCompoundSelect(StmtPtr left);
  ParseResult<std::unique_ptr<WithClause>> parseWithClause();
  ParseResult<std::unique_ptr<CommonTableExpression>> parseCommonTableExpression();

  // Procedural, transaction and privilege statements (parser_procedural.cpp).
  ParseResult<StmtPtr> parseExplainStatement();
  ParseResult<StmtPtr> parseBeginStatement();
  ParseResult<StmtPtr> parseCommitStatement();
  ParseResult<StmtPtr> parseRollbackStatement();
  ParseResult<StmtPtr> parseDeclareStatementGeneric();
  ParseResult<StmtPtr> parseSetStatement();
  ParseResult<StmtPtr> parseIfStatement();
  std::optional<std::string> parseBlockBody(const char* block, bool stopAtElse,
                                            std::vector<StmtPtr>& body);
  ParseResult<std::unique_ptr<ElseIfClause>> parseElseIfClause();
  ParseResult<std::unique_ptr<ElseClause>> parseElseClause();
  ParseResult<StmtPtr> parseCallStatement();
  ParseResult<StmtPtr> parseOpenCursorStatement();
  ParseResult<StmtPtr> parseFetchCursorStatement();
  ParseResult<StmtPtr> parseCloseCursorStatement();
  ParseResult<PrivilegeType> parsePrivilegeType();
  ParseResult<std::vector<Privilege>> parsePrivileges();
  ParseResult<StmtPtr> parseGrantStatement();
  ParseResult<StmtPtr> parseRevokeStatement();
  std::optional<std::string> parseGrantee(const char* word, TokenType type,
                                          std::vector<Privilege>& privileges, std::string& table,
                                          std::vector<std::string>& users);

  ParserConfig config_;
  tokenizer::Tokenizer tokenizer_;
  std::vector<std::string> errors_;
  std::vector<Comment> comments_;
  Token curToken_;
  Token peekToken_;
  int depth_ = 0;
  std::optional<Token> skipped_;
  // Offset of the token after the last expression step that ended past its own last token (a
  // parenthesised subquery, a type cast); -1 before any.
  int pastIndex_ = -1;
};

// Helpers shared by the parser's source files.
std::string Upper(std::string_view text);
std::string TypeName(const Token& tok);

}  // namespace talu::lang::parser
