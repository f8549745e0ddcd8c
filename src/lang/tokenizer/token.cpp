/*
 * Gives each token type its printed name from a table indexed by the type's numeric value, so the
 * table must list names in enumeration order; compile-time checks at SELECT, TOP and the last kind
 * fail the build when the two drift apart.
 */
#include "lang/tokenizer/token.h"

#include <array>

namespace talu::lang::tokenizer {
namespace {

// Entry i names value i; EOF_, NULL_ and DELETE_ print without their trailing underscore.
constexpr std::array<std::string_view, kTokenTypeCount> kNames = {
    "ILLEGAL", "EOF", "WS", "COMMENT_SINGLE", "COMMENT_MULTI", "IDENT", "STRING", "NUMBER",
    "PARAMETER", "PLUS", "MINUS", "ASTERISK", "SLASH", "PERCENT", "EQ", "NEQ", "LT", "GT",
    "LTE", "GTE", "LIKE", "IN", "IS", "NOT", "NULL", "COMMA", "SEMICOLON", "LPAREN", "RPAREN",
    "DOT", "LBRACKET", "RBRACKET", "SELECT", "FROM", "WHERE", "GROUP", "BY", "HAVING", "ORDER",
    "LIMIT", "OFFSET", "DISTINCT", "ALL", "AS", "JOIN", "INNER", "LEFT", "RIGHT", "FULL",
    "OUTER", "ON", "INSERT", "INTO", "VALUES", "UPDATE", "SET", "DELETE", "AND", "OR",
    "DEFAULT", "WITH", "RECURSIVE", "UNION", "INTERSECT", "EXCEPT", "DROP", "TABLE", "VIEW",
    "INDEX", "IF", "EXISTS", "CREATE", "EXPLAIN", "ANALYZE", "BEGIN", "COMMIT", "ROLLBACK",
    "DECLARE", "THEN", "ELSE", "ELSEIF", "END", "PROCEDURE", "FUNCTION", "OUT_PARAM",
    "INOUT_PARAM", "CALL", "CURSOR", "OPEN", "FETCH", "CLOSE", "NEXT", "FOR", "GRANT", "REVOKE",
    "TO", "TOP", "PRAGMA", "VACUUM", "ATTACH", "DETACH", "DATABASE", "CONFLICT", "INDEXED",
    "WITHOUT", "ROWID", "AUTOINCREMENT", "TYPECAST", "ARRAYCAST", "JSONB_CONTAINS", "JSONB_IN",
    "JSON_EXTRACT", "RETURNING", "MATERIALIZED", "NOT_MATERIALIZED",
};

// Checking the last slot also catches a short initializer, which would leave the tail as empty
// names.
static_assert(kNames[static_cast<int>(TokenType::NOT_MATERIALIZED)] == "NOT_MATERIALIZED");
static_assert(kNames[static_cast<int>(TokenType::SELECT)] == "SELECT");
static_assert(kNames[static_cast<int>(TokenType::TOP)] == "TOP");

}  // namespace

std::string TokenTypeName(TokenType type) {
  const auto value = static_cast<std::int32_t>(type);
  // Any cast value outside 0..114, such as -1, prints as UNKNOWN(-1).
  if (value < 0 || value >= kTokenTypeCount) {
    return "UNKNOWN(" + std::to_string(value) + ")";
  }
  return std::string(kNames[value]);
}

}  // namespace talu::lang::tokenizer
