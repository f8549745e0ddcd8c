// Tokens of the SQL tokenizer: the token kinds (their numbering and printed names are part of
// the parser's error messages) and the token record. Plain values; thread-safe to copy.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace talu::lang::tokenizer {

enum class TokenType : std::int32_t {
  ILLEGAL,
  EOF_,
  WS,
  COMMENT_SINGLE,
  COMMENT_MULTI,
  IDENT,
  STRING,
  NUMBER,
  PARAMETER,
  PLUS,
  MINUS,
  ASTERISK,
  SLASH,
  PERCENT,
  EQ,
  NEQ,
  LT,
  GT,
  LTE,
  GTE,
  LIKE,
  IN,
  IS,
  NOT,
  NULL_,
  COMMA,
  SEMICOLON,
  LPAREN,
  RPAREN,
  DOT,
  LBRACKET,
  RBRACKET,
  SELECT,
  FROM,
  WHERE,
  GROUP,
  BY,
  HAVING,
  ORDER,
  LIMIT,
  OFFSET,
  DISTINCT,
  ALL,
  AS,
  JOIN,
  INNER,
  LEFT,
  RIGHT,
  FULL,
  OUTER,
  ON,
  INSERT,
  INTO,
  VALUES,
  UPDATE,
  SET,
  DELETE_,
  AND,
  OR,
  DEFAULT,
  WITH,
  RECURSIVE,
  UNION,
  INTERSECT,
  EXCEPT,
  DROP,
  TABLE,
  VIEW,
  INDEX,
  IF,
  EXISTS,
  CREATE,
  EXPLAIN,
  ANALYZE,
  BEGIN,
  COMMIT,
  ROLLBACK,
  DECLARE,
  THEN,
  ELSE,
  ELSEIF,
  END,
  PROCEDURE,
  FUNCTION,
  OUT_PARAM,
  INOUT_PARAM,
  CALL,
  CURSOR,
  OPEN,
  FETCH,
  CLOSE,
  NEXT,
  FOR,
  GRANT,
  REVOKE,
  TO,
  TOP,
  PRAGMA,
  VACUUM,
  ATTACH,
  DETACH,
  DATABASE,
  CONFLICT,
  INDEXED,
  WITHOUT,
  ROWID,
  AUTOINCREMENT,
  TYPECAST,
  ARRAYCAST,
  JSONB_CONTAINS,
  JSONB_IN,
  JSON_EXTRACT,
  RETURNING,
  MATERIALIZED,
  NOT_MATERIALIZED,
};

inline constexpr int kTokenTypeCount = 115;

// The printed name of a token type ("SELECT", "EOF", ...); values outside the enumeration
// print as "UNKNOWN(<n>)".
std::string TokenTypeName(TokenType type);

// One token. `Literal` points into the tokenized text, which must outlive the token.
struct Token {
  TokenType Type = TokenType::EOF_;
  std::string_view Literal;
  int Line = 1;
  int Column = 0;
  int Index = 0;
};

}  // namespace talu::lang::tokenizer
