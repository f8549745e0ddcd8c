// Expression parsing: prefix and infix steps driven by the precedence table.

#include "lang/parser/parser.h"
#include "lang/parser/parser_internal.h"

namespace talu::lang::parser {
namespace {

using enum TokenType;

std::unique_ptr<Identifier> MakeIdentifier(const Position& pos, std::string_view value) {
  auto id = MakeNode<Identifier>(pos);
  id->Value = std::string(value);
  return id;
}

std::unique_ptr<Literal> MakeLiteral(const Position& pos, const char* type,
                                     std::string_view value) {
  auto lit = MakeNode<Literal>(pos);
  lit->Type = type;
  lit->Value = std::string(value);
  return lit;
}

}  // namespace

// This is the Pratt loop. It parses a prefix at the current token, then folds operators while the
// lookahead binds tighter than level. On return, curToken_ is normally the expression's last
// token. Example, at level 0: "1 + 2 * 3" parses its right side at level 5, which still takes *
// (6), giving 1+(2*3). For "1 - 2 - 3" the right side stops at the second - (5 ≤ 5), giving
// (1-2)-3.
ExprPtr Parser::parseExpression(int level) {
  DepthGuard guard(depth_);
  // The message goes to errors_ and null is returned; every caller checks for null.
  if (!guard.Ok()) {
    addError(kTooDeep);
    return nullptr;
  }
  ExprPtr left = parsePrefix();
  if (!left) return nullptr;
  attachCommentsToNode(*left);
  // The SQL Server alias is checked only directly after the prefix, before any operator is folded.
  if (config_.Dialect == DialectSQLServer && peekToken_.Type == AS) {
    return parseDialectAlias(std::move(left));
  }
  // A semicolon always ends the expression, whatever its precedence.
  while (peekToken_.Type != SEMICOLON) {
    if (peekPrecedence() <= level || !hasInfix(peekToken_.Type)) break;
    // Each operator of a chain deepens the tree by one level, so it counts as nesting.
    guard.Add();
    if (!guard.Ok()) {
      addError(kTooDeep);
      return nullptr;
    }
    nextToken();
    // DOT gets its own step because its right side must be a single identifier, not an expression.
    left = curToken_.Type == DOT ? parseInfixDotExpression(std::move(left))
                                 : parseInfixExpression(std::move(left));
    if (!left) return nullptr;
    attachCommentsToNode(*left);
  }
  return left;
}

// Any other token, such as the ILLEGAL token of an unterminated quote, records an error and yields
// null.
ExprPtr Parser::parsePrefix() {
  switch (curToken_.Type) {
    case IDENT: return parseIdentifierOrFunctionCall();
    case STRING: return parseStringLiteral();
    case NUMBER: return parseNumberLiteral();
    case NULL_: return parseNullLiteral();
    case MINUS:
    case NOT: return parsePrefixExpression();
    case LPAREN: return parseParenthesizedExpression();
    default:
      addError("no prefix parse function for " + TypeName(curToken_) + " found");
      return nullptr;
  }
}

// «expr AS name» as a binary expression, on the token before AS.
ExprPtr Parser::parseDialectAlias(ExprPtr left) {
  // This steps onto AS. The node's position and Operator come from the AS token, and the
  // identifier after it becomes Right.
  nextToken();
  if (peekToken_.Type != IDENT) {
    addError("expected identifier after AS, got " + TypeName(peekToken_));
    return nullptr;
  }
  auto alias = MakeNode<BinaryExpression>(curTokenPosition());
  alias->Left = std::move(left);
  alias->Operator = std::string(curToken_.Literal);
  nextToken();
  alias->Right = MakeIdentifier(curTokenPosition(), curToken_.Literal);
  attachCommentsToNode(*alias);
  return alias;
}

ExprPtr Parser::parseIdentifierOrFunctionCall() {
  // In PostgreSQL, ARRAY (in any letter case) followed by '[' is an array constructor; otherwise a
  // name not followed by '(' is a plain identifier.
  if (config_.Dialect == DialectPostgreSQL && peekToken_.Type == LBRACKET &&
      Upper(curToken_.Literal) == "ARRAY") {
    return parseArrayConstructor();
  }
  if (peekToken_.Type != LPAREN) return MakeIdentifier(curTokenPosition(), curToken_.Literal);
  auto call = MakeNode<FunctionCall>(curTokenPosition());
  call->Name = std::string(curToken_.Literal);
  nextToken();
  // For "f()" the call returns with the current token on ')'.
  if (peekToken_.Type == RPAREN) {
    nextToken();
    return call;
  }
  nextToken();
  // A leading '*', as in COUNT(*), becomes a "wildcard" literal instead of going to parsePrefix,
  // which has no case for ASTERISK.
  if (curToken_.Type == ASTERISK) {
    call->Arguments.push_back(MakeLiteral(curTokenPosition(), "wildcard", "*"));
  } else {
    ExprPtr arg = parseExpression(kLevelLowest);
    if (!arg) return nullptr;
    call->Arguments.push_back(std::move(arg));
  }
  // Each pass steps past the previous argument's last token. A comma continues the list, and
  // anything else must be ')', which is left as the current token.
  while (true) {
    nextToken();
    if (curToken_.Type != COMMA) break;
    nextToken();
    ExprPtr arg = parseExpression(kLevelLowest);
    if (!arg) return nullptr;
    call->Arguments.push_back(std::move(arg));
  }
  if (curToken_.Type != RPAREN) {
    addError("expected ')' after function arguments");
    return nullptr;
  }
  return call;
}

ExprPtr Parser::parseArrayConstructor() {
  auto call = MakeNode<FunctionCall>(curTokenPosition());
  call->Name = "ARRAY";
  nextToken();
  if (peekToken_.Type == RBRACKET) {
    nextToken();
    nextToken();
    return call;
  }
  // The current token moves from '[' to the first element.
  nextToken();
  ExprPtr element = parseExpression(kLevelLowest);
  if (!element) return nullptr;
  call->Arguments.push_back(std::move(element));
  while (true) {
    nextToken();
    // A non-empty array returns with the current token on ']'.
    if (curToken_.Type == RBRACKET) return call;
    if (curToken_.Type != COMMA) {
      addError("expected closing bracket ']' after array elements");
      return nullptr;
    }
    nextToken();
    element = parseExpression(kLevelLowest);
    if (!element) return nullptr;
    call->Arguments.push_back(std::move(element));
  }
}

// One quote character is stripped from each end when the literal starts with ' or ", and Quote
// records which one. 'a;b' becomes a;b with Quote '\''. Doubled quotes inside stay as written, and
// any other literal is kept whole with Quote 0.
ExprPtr Parser::parseStringLiteral() {
  std::string_view value = curToken_.Literal;
  char quote = 0;
  if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"')) {
    quote = value.front();
    value = value.substr(1, value.size() - 2);
  }
  auto literal = MakeLiteral(curTokenPosition(), "string", value);
  literal->Quote = quote;
  return literal;
}

ExprPtr Parser::parseNumberLiteral() {
  return MakeLiteral(curTokenPosition(), "number", curToken_.Literal);
}

ExprPtr Parser::parseNullLiteral() {
  return MakeLiteral(curTokenPosition(), "null", "NULL");
}

ExprPtr Parser::parsePrefixExpression() {
  auto unary = MakeNode<UnaryExpression>(curTokenPosition());
  unary->Operator = std::string(curToken_.Literal);
  nextToken();
  // The operand is parsed at kLevelPrefix (7), so "-a * b" stops before * and gives (-a)*b, while
  // DOT (8) still binds inside: "-a.b" gives -(a.b).
  unary->Operand = parseExpression(kLevelPrefix);
  return unary;
}

ExprPtr Parser::parseParenthesizedExpression() {
  const Position open = curTokenPosition();
  nextToken();
  if (curToken_.Type == SELECT) {
    // parseSelectStatement can succeed while expression steps inside it recorded errors. Comparing
    // counts catches that case, and the newest message is the one wrapped.
    const std::size_t errorCount = errors_.size();
    auto query = parseSelectStatement();
    if (!query || errors_.size() > errorCount) {
      addError("failed to parse subquery: " + (query ? errors_.back() : query.error()));
      return nullptr;
    }
    if (curToken_.Type != RPAREN) {
      addError("expected closing parenthesis after subquery");
      return nullptr;
    }
    // This steps past ')', so unlike other expressions the current token ends one past the
    // subquery; pastIndex_ records that offset.
    nextToken();
    pastIndex_ = curToken_.Index;
    auto sub = MakeNode<SubqueryExpression>(open);
    sub->Query = std::move(*query);
    return sub;
  }
  // A plain parenthesised expression yields its inner node with no node of its own. expectPeek
  // leaves ')' as the current token.
  ExprPtr inner = parseExpression(kLevelLowest);
  if (!expectPeek(RPAREN)) {
    addError("expected closing parenthesis after expression");
    return nullptr;
  }
  return inner;
}

ExprPtr Parser::parseInfixExpression(ExprPtr left) {
  auto bin = MakeNode<BinaryExpression>(curTokenPosition());
  bin->Left = std::move(left);
  bin->Operator = std::string(curToken_.Literal);
  // The operator's own level bounds its right side. Operators of equal level therefore stop the
  // right side, which makes chains left-associative.
  const int level = curPrecedence();
  const TokenType op = curToken_.Type;
  nextToken();
  // "x IN (...)" takes its right side through the parenthesis step, so a subquery is accepted
  // there.
  if (op == IN && curToken_.Type == LPAREN) {
    bin->Right = parseParenthesizedExpression();
    if (!bin->Right) return nullptr;
    return bin;
  }
  // In PostgreSQL, x::name takes the type name as an identifier and steps past it, ending one past
  // the expression as pastIndex_ records.
  if (config_.Dialect == DialectPostgreSQL && bin->Operator == "::" && curToken_.Type == IDENT) {
    bin->Right = MakeIdentifier(curTokenPosition(), curToken_.Literal);
    nextToken();
    pastIndex_ = curToken_.Index;
    return bin;
  }
  bin->Right = parseExpression(level);
  return bin;
}

ExprPtr Parser::parseInfixDotExpression(ExprPtr left) {
  auto bin = MakeNode<BinaryExpression>(curTokenPosition());
  bin->Left = std::move(left);
  bin->Operator = ".";
  nextToken();
  // The right side of a dot must be an identifier, which stays the current token.
  if (curToken_.Type != IDENT) {
    addError("expected identifier after DOT, got " + TypeName(curToken_));
    return nullptr;
  }
  bin->Right = MakeIdentifier(curTokenPosition(), curToken_.Literal);
  return bin;
}

// Elements are parsed one after another while commas follow. On return the current token is the
// first token after the list, not its last element. A single failed element discards the whole
// list.
std::optional<std::vector<ExprPtr>> Parser::parseExpressionList() {
  std::vector<ExprPtr> list;
  while (true) {
    ExprPtr e = parseExpression(kLevelLowest);
    if (!e) return std::nullopt;
    list.push_back(std::move(e));
    nextToken();
    if (curToken_.Type != COMMA) return list;
    nextToken();
  }
}

}  // namespace talu::lang::parser
