// The built-in keyword table: one process-wide map from lower-case word to token type, built on
// first use (thread-safe static initialisation) and only read afterwards.

#include <array>
#include <utility>
#include <vector>

#include "lang/tokenizer/tokenizer.h"

namespace talu::lang::tokenizer {
namespace {

using enum TokenType;

constexpr std::array<std::pair<std::string_view, TokenType>, 76> kKeywords = {{
    {"select", SELECT},
    {"from", FROM},
    {"where", WHERE},
    {"group", GROUP},
    {"by", BY},
    {"having", HAVING},
    {"order", ORDER},
    {"limit", LIMIT},
    {"offset", OFFSET},
    {"distinct", DISTINCT},
    {"all", ALL},
    {"as", AS},
    {"join", JOIN},
    {"inner", INNER},
    {"left", LEFT},
    {"right", RIGHT},
    {"full", FULL},
    {"outer", OUTER},
    {"on", ON},
    {"insert", INSERT},
    {"into", INTO},
    {"values", VALUES},
    {"update", UPDATE},
    {"set", SET},
    {"delete", DELETE_},
    {"null", NULL_},
    {"is", IS},
    {"not", NOT},
    {"like", LIKE},
    {"in", IN},
    {"and", AND},
    {"or", OR},
    {"default", DEFAULT},
    {"with", WITH},
    {"recursive", RECURSIVE},
    {"union", UNION},
    {"intersect", INTERSECT},
    {"except", EXCEPT},
    {"drop", DROP},
    {"table", TABLE},
    {"view", VIEW},
    {"index", INDEX},
    {"if", IF},
    {"exists", EXISTS},
    {"create", CREATE},
    {"explain", EXPLAIN},
    {"analyze", ANALYZE},
    {"begin", BEGIN},
    {"commit", COMMIT},
    {"rollback", ROLLBACK},
    {"declare", DECLARE},
    {"then", THEN},
    {"else", ELSE},
    {"elseif", ELSEIF},
    {"end", END},
    {"procedure", PROCEDURE},
    {"function", FUNCTION},
    {"out", OUT_PARAM},
    {"inout", INOUT_PARAM},
    {"call", CALL},
    {"cursor", CURSOR},
    {"open", OPEN},
    {"fetch", FETCH},
    {"close", CLOSE},
    {"next", NEXT},
    {"for", FOR},
    {"grant", GRANT},
    {"revoke", REVOKE},
    {"to", TO},
    {"materialized", MATERIALIZED},
    {"count", IDENT},
    {"sum", IDENT},
    {"avg", IDENT},
    {"min", IDENT},
    {"max", IDENT},
    {"autoincrement", IDENT},
}};

// Longest word of the table; longer words are never keywords.
constexpr std::size_t kLongestKeyword = 13;

// The keywords grouped by their first letter, so that a lookup compares a few words of the
// right length instead of hashing every identifier.
using Bucket = std::vector<std::pair<std::string_view, TokenType>>;

const std::array<Bucket, 26>& KeywordTable() {
  static const std::array<Bucket, 26> table = [] {
    std::array<Bucket, 26> buckets;
    for (const auto& entry : kKeywords) buckets[entry.first[0] - 'a'].push_back(entry);
    return buckets;
  }();
  return table;
}

}  // namespace

TokenType LookupKeyword(std::string_view word) {
  if (word.size() < 2 || word.size() > kLongestKeyword) return IDENT;
  char lower[kLongestKeyword];
  for (std::size_t i = 0; i < word.size(); ++i) {
    const char c = word[i];
    lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if (lower[0] < 'a' || lower[0] > 'z') return IDENT;
  const std::string_view key(lower, word.size());
  for (const auto& [keyword, type] : KeywordTable()[lower[0] - 'a']) {
    if (keyword == key) return type;
  }
  return IDENT;
}

}  // namespace talu::lang::tokenizer
