// The built-in keyword table: one process-wide map from lower-case word to token type, built on
// first use (thread-safe static initialisation) and only read afterwards.

#include <array>
#include <utility>

#include "lang/tokenizer/tokenizer.h"

namespace talu::lang::tokenizer {
namespace {

using enum TokenType;

constexpr std::array<std::pair<std::string_view, TokenType>, 76> kKeywords = {{
    {"select", SELECT},     {"from", FROM},         {"where", WHERE},
    {"group", GROUP},       {"by", BY},             {"having", HAVING},
    {"order", ORDER},       {"limit", LIMIT},       {"offset", OFFSET},
    {"distinct", DISTINCT}, {"all", ALL},           {"as", AS},
    {"join", JOIN},         {"inner", INNER},       {"left", LEFT},
    {"right", RIGHT},       {"full", FULL},         {"outer", OUTER},
    {"on", ON},             {"insert", INSERT},     {"into", INTO},
    {"values", VALUES},     {"update", UPDATE},     {"set", SET},
    {"delete", DELETE_},    {"null", NULL_},        {"is", IS},
    {"not", NOT},           {"like", LIKE},         {"in", IN},
    {"and", AND},           {"or", OR},             {"default", DEFAULT},
    {"with", WITH},         {"recursive", RECURSIVE}, {"union", UNION},
    {"intersect", INTERSECT}, {"except", EXCEPT},   {"drop", DROP},
    {"table", TABLE},       {"view", VIEW},         {"index", INDEX},
    {"if", IF},             {"exists", EXISTS},     {"create", CREATE},
    {"explain", EXPLAIN},   {"analyze", ANALYZE},   {"begin", BEGIN},
    {"commit", COMMIT},     {"rollback", ROLLBACK}, {"declare", DECLARE},
    {"then", THEN},         {"else", ELSE},         {"elseif", ELSEIF},
    {"end", END},           {"procedure", PROCEDURE}, {"function", FUNCTION},
    {"out", OUT_PARAM},     {"inout", INOUT_PARAM}, {"call", CALL},
    {"cursor", CURSOR},     {"open", OPEN},         {"fetch", FETCH},
    {"close", CLOSE},       {"next", NEXT},         {"for", FOR},
    {"grant", GRANT},       {"revoke", REVOKE},     {"to", TO},
    {"materialized", MATERIALIZED}, {"count", IDENT}, {"sum", IDENT},
    {"avg", IDENT},         {"min", IDENT},         {"max", IDENT},
    {"autoincrement", IDENT},
}};

// Longest word of the table; longer words are never keywords.
constexpr std::size_t kLongestKeyword = 13;

const TokenTypeMap& KeywordTable() {
  static const TokenTypeMap table = [] {
    TokenTypeMap m;
    for (const auto& [word, type] : kKeywords) m.emplace(std::string(word), type);
    return m;
  }();
  return table;
}

}  // namespace

TokenType LookupKeyword(std::string_view word) {
  if (word.size() > kLongestKeyword) return IDENT;
  char lower[kLongestKeyword];
  for (std::size_t i = 0; i < word.size(); ++i) {
    const char c = word[i];
    lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const TokenTypeMap& table = KeywordTable();
  const auto it = table.find(std::string_view(lower, word.size()));
  return it == table.end() ? IDENT : it->second;
}

}  // namespace talu::lang::tokenizer
