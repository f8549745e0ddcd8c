// Parser core: construction with dialect adjustments, stepping, precedence, comment
// attachment and statement dispatch.

#include "lang/parser/parser.h"

#include <array>

#include "lang/parser/parser_internal.h"

namespace talu::lang::parser {
namespace {

using enum TokenType;

// The process-wide precedence table, filled once on first use.
const std::array<int, tokenizer::kTokenTypeCount>& PrecedenceTable() {
  // The lambda runs once, inside a function-local static initializer. Token types left unset keep
  // level 0, which precedenceOf and parseExpression read as "not an infix operator".
  static const std::array<int, tokenizer::kTokenTypeCount> table = [] {
    std::array<int, tokenizer::kTokenTypeCount> t{};
    auto set = [&t](int level, std::initializer_list<TokenType> types) {
      for (TokenType type : types) t[static_cast<std::size_t>(type)] = level;
    };
    set(kLevelOr, {OR});
    set(kLevelAnd, {AND});
    set(kLevelEquals, {EQ, NEQ, LIKE, IN, IS, JSONB_CONTAINS, JSONB_IN});
    set(kLevelCompare, {LT, GT, LTE, GTE});
    set(kLevelSum, {PLUS, MINUS});
    set(kLevelProduct, {ASTERISK, SLASH, PERCENT});
    set(kLevelAccess, {DOT, TYPECAST, JSON_EXTRACT});
    // Higher levels bind tighter: in a + b * c, PLUS is 5 and ASTERISK is 6, so the product is
    // built first.
    return t;
  }();
  return table;
}

// The caller's config is copied and never modified. TokenizerConfig is always filled here, because
// the constructor and precedenceOf dereference it without checking.
ParserConfig PrepareConfig(const ParserConfig* given) {
  ParserConfig config = given != nullptr ? *given : ParserConfig{};
  if (!config.TokenizerConfig) config.TokenizerConfig.emplace();
  tokenizer::TokenizerConfig& tc = *config.TokenizerConfig;
  switch (config.Dialect) {
    case DialectSQLServer:
      // try_emplace keeps any mapping the caller already gave for "top", while the other dialects'
      // operator[] assignments overwrite caller entries.
      tc.CustomKeywords.try_emplace("top", TOP);
      tc.BracketedIdentifier = true;
      break;
    case DialectPostgreSQL:
      tc.CustomKeywords["returning"] = RETURNING;
      for (const char* word :
           {"using", "ilike", "similar", "variadic", "inherits", "partition", "array"}) {
        // These words are mapped to the IDENT type, so statements here see them as plain names.
        tc.CustomKeywords[word] = IDENT;
      }
      tc.CustomOperators["@>"] = JSONB_CONTAINS;
      tc.CustomOperators["<@"] = JSONB_IN;
      // All four JSON operators share one token type, so they all take kLevelAccess and are
      // accepted as infix only in PostgreSQL.
      for (const char* op : {"->", "->>", "#>", "#>>"}) tc.CustomOperators[op] = JSON_EXTRACT;
      tc.CustomOperators["::"] = TYPECAST;
      tc.DollarQuotedStrings = true;
      break;
    case DialectSQLite:
      for (const char* word : {"pragma", "vacuum", "attach", "detach", "database", "conflict",
                               "indexed", "without", "rowid"}) {
        tc.CustomKeywords[word] = IDENT;
      }
      break;
    // DialectGeneric, and any value not listed, leaves the tokenizer config as given.
    default: break;
  }
  return config;
}

}  // namespace

// A type index beyond the table yields 0 instead of reading past the array.
int PrecedenceLevel(TokenType type) {
  const auto i = static_cast<std::size_t>(type);
  return i < tokenizer::kTokenTypeCount ? PrecedenceTable()[i] : 0;
}

// Only ASCII a–z change. Other bytes, including multibyte UTF-8, pass through unchanged.
std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string TypeName(const Token& tok) {
  return tokenizer::TokenTypeName(tok.Type);
}

Parser::Parser(std::string_view input, const ParserConfig* config)
    : config_(PrepareConfig(config)), tokenizer_(input, &*config_.TokenizerConfig) {
  // The first call fills peekToken_ and the second shifts it into curToken_, so both the current
  // token and the lookahead are real before any parsing.
  nextToken();
  nextToken();
}

void Parser::nextToken() {
  curToken_ = peekToken_;
  peekToken_ = tokenizer_.NextToken();
  // Comments are recorded as they become current, so attachCommentsToNode can claim them later.
  // They still stay current tokens, which ParseStatement steps over.
  if (curToken_.Type == COMMENT_SINGLE || curToken_.Type == COMMENT_MULTI) {
    comments_.push_back(Comment{curTokenPosition(), std::string(curToken_.Literal),
                                curToken_.Type == COMMENT_MULTI});
  }
}

// On a match the expected token becomes current. On a mismatch nothing moves and a message is
// added to errors_.
bool Parser::expectPeek(TokenType type) {
  if (peekToken_.Type == type) {
    nextToken();
    return true;
  }
  peekError(type);
  return false;
}

void Parser::peekError(TokenType type) {
  addError("expected next token to be " + tokenizer::TokenTypeName(type) + ", got " +
           TypeName(peekToken_) + " instead");
}

// The built-in table is tried first. Otherwise the literal is looked up among the custom operators
// and takes its mapped type's level, or kLevelAccess when that type has no level. In PostgreSQL,
// "@>" maps to JSONB_CONTAINS and so gets level 3.
int Parser::precedenceOf(const Token& tok) const {
  const int level = PrecedenceLevel(tok.Type);
  if (level != 0) return level;
  const auto& ops = config_.TokenizerConfig->CustomOperators;
  if (ops.empty()) return 0;
  const auto it = ops.find(tok.Literal);
  if (it == ops.end()) return 0;
  const int mapped = PrecedenceLevel(it->second);
  return mapped != 0 ? mapped : kLevelAccess;
}

// This decides whether parseExpression may fold the token as a binary operator. The
// PostgreSQL-only types end the expression in any other dialect.
bool Parser::hasInfix(TokenType type) const {
  switch (type) {
    case PLUS:
    case MINUS:
    case ASTERISK:
    case SLASH:
    case PERCENT:
    case EQ:
    case NEQ:
    case LT:
    case GT:
    case LTE:
    case GTE:
    case AND:
    case OR:
    case LIKE:
    case IN:
    case IS:
    case DOT: return true;
    case TYPECAST:
    case JSONB_CONTAINS:
    case JSONB_IN:
    case JSON_EXTRACT: return config_.Dialect == DialectPostgreSQL;
    default: return false;
  }
}

Position Parser::curTokenPosition() const {
  return Position{curToken_.Line, curToken_.Column, curToken_.Index};
}

void Parser::attachCommentsToNode(Node& node) {
  if (comments_.empty()) return;
  const int line = node.Pos().Line;
  std::vector<Comment> keep;
  for (Comment& c : comments_) {
    if (c.Pos.Line == line || c.Pos.Line == line - 1) {
      node.AddComment(std::move(c));
    } else {
      keep.push_back(std::move(c));
    }
  }
  comments_ = std::move(keep);
}

ParseResult<StmtPtr> Parser::ParseStatement() {
  DepthGuard guard(depth_);
  // The check comes before anything is consumed, so a refused statement leaves the token stream
  // where it was.
  if (!guard.Ok()) return Fail(kTooDeep);
  while (curToken_.Type == COMMENT_SINGLE || curToken_.Type == COMMENT_MULTI) nextToken();
  std::unique_ptr<WithClause> with;
  // The WITH clause is parsed first, so that dispatch sees the keyword of the statement that
  // follows it.
  if (curToken_.Type == WITH) {
    auto parsed = parseWithClause();
    if (!parsed) return Fail(parsed.error());
    with = std::move(*parsed);
  }
  return dispatchStatement(std::move(with));
}

ParseResult<StmtPtr> Parser::dispatchStatement(std::unique_ptr<WithClause> with) {
  switch (curToken_.Type) {
    case EOF_: return Fail("unexpected end of input");
    case SELECT: {
      auto stmt = parseSelectStatement();
      // A failure is passed on unchanged, as is a SELECT that has no WITH clause.
      if (!stmt || !with) return stmt;
      // Only a SelectStatement node has a With slot, so a node of any other kind coming back here
      // is refused.
      if ((*stmt)->Kind() != NodeKind::SelectStatement) {
        return Fail("expected SELECT statement after WITH clause");
      }
      // The Kind check above guarantees the target type of this cast.
      static_cast<SelectStatement&>(**stmt).With = std::move(with);
      return stmt;
    }
    case INSERT: return parseInsertStatement();
    case UPDATE: return parseUpdateStatement();
    case SET: return parseSetStatement();
    case DELETE_: return parseDeleteStatement();
    case DROP: return parseDropStatement();
    case IF: return parseIfStatement();
    case CREATE: return parseCreateStatement();
    case EXPLAIN: return parseExplainStatement();
    case BEGIN: return parseBeginStatement();
    case COMMIT: return parseCommitStatement();
    case ROLLBACK: return parseRollbackStatement();
    case DECLARE: return parseDeclareStatementGeneric();
    case CALL: return parseCallStatement();
    case OPEN: return parseOpenCursorStatement();
    case FETCH: return parseFetchCursorStatement();
    case CLOSE: return parseCloseCursorStatement();
    case GRANT: return parseGrantStatement();
    case REVOKE: return parseRevokeStatement();
    default: return Fail("unexpected token " + TypeName(curToken_) + " in statement");
  }
}

}  // namespace talu::lang::parser
