#include "adapters/table_filter.h"

#include <cstddef>

namespace talu {
namespace {

constexpr std::string_view kBlanks = " \t\r\n\f\v";

bool isIdentChar(char c) {
  auto u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         u >= 0x80;
}

// Reads the text scanning quotes, comments, statement ends and parentheses; a quote is read
// to its end by the dialect's rules, so what it holds never counts.
class FilterScanner {
 public:
  FilterScanner(std::string_view text, FilterDialect dialect) : s_(text), dialect_(dialect) {}

  Status Scan() {
    int depth = 0;
    while (i_ < s_.size()) {
      char c = s_[i_];
      char next = i_ + 1 < s_.size() ? s_[i_ + 1] : '\0';
      if (c == '\0') return Fail("The filter cannot contain a NUL character");
      if ((c == '-' && next == '-') || (c == '/' && next == '*')) {
        return Fail("The filter cannot contain a comment");
      }
      if (c == ';') return Fail("The filter must be a single condition, without \";\"");
      if (c == '(') {
        ++depth;
      } else if (c == ')') {
        if (--depth < 0) return Fail("The filter closes a parenthesis it did not open");
      }
      if (c == '\'') {
        if (auto ok = quoted('\'', false); !ok) return ok;
        continue;
      }
      if (c == '"') {
        if (auto ok = quoted('"', false); !ok) return ok;
        continue;
      }
      if (c == '`' && dialect_ == FilterDialect::kSqlite) {
        if (auto ok = quoted('`', false); !ok) return ok;
        continue;
      }
      if (c == '[' && dialect_ != FilterDialect::kPostgres) {
        // SQLite ends a bracketed name at the first "]"; SQL Server reads "]]" as one "]".
        if (auto ok = quoted(']', false, dialect_ == FilterDialect::kSqlServer); !ok) return ok;
        continue;
      }
      if (dialect_ == FilterDialect::kPostgres) {
        if ((c == 'e' || c == 'E') && next == '\'' && atTokenStart()) {
          ++i_;
          if (auto ok = quoted('\'', true); !ok) return ok;
          continue;
        }
        if (c == '$' && !atIdentifierEnd()) {
          auto read = dollarQuoted();
          if (!read) return std::unexpected(read.error());
          if (*read) continue;
        }
      }
      ++i_;
    }
    if (depth > 0) return Fail("The filter leaves a parenthesis open");
    return Ok();
  }

 private:
  // True when the character at the cursor is not the continuation of a word.
  bool atTokenStart() const { return i_ == 0 || !(isIdentChar(s_[i_ - 1]) || s_[i_ - 1] == '$'); }
  // A "$" right after a word belongs to it (PostgreSQL names may hold "$").
  bool atIdentifierEnd() const { return !atTokenStart(); }

  // Reads a quote that opens at the cursor and ends at `close`; with `doubledClose`, a doubled
  // `close` stays inside; with `backslash`, a backslash takes the next character into the quote.
  Status quoted(char close, bool backslash, bool doubledClose = true) {
    ++i_;
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == '\0') return Fail("The filter cannot contain a NUL character");
      if (backslash && c == '\\') {
        i_ += 2;
        continue;
      }
      if (c == close) {
        if (doubledClose && i_ + 1 < s_.size() && s_[i_ + 1] == close) {
          i_ += 2;
          continue;
        }
        ++i_;
        return Ok();
      }
      ++i_;
    }
    return Fail("The filter leaves a quote open");
  }

  // Reads a dollar-quoted string at the cursor; false when the "$" opens none (a parameter
  // such as $1, or a lone "$").
  Result<bool> dollarQuoted() {
    size_t tagEnd = i_ + 1;
    if (tagEnd < s_.size() && s_[tagEnd] >= '0' && s_[tagEnd] <= '9') return false;
    while (tagEnd < s_.size() && isIdentChar(s_[tagEnd])) ++tagEnd;
    if (tagEnd >= s_.size() || s_[tagEnd] != '$') return false;
    std::string_view tag = s_.substr(i_, tagEnd - i_ + 1);
    size_t end = s_.find(tag, tagEnd + 1);
    if (end == std::string_view::npos) return Fail("The filter leaves a quote open");
    if (s_.substr(tagEnd + 1, end - tagEnd - 1).find('\0') != std::string_view::npos)
      return Fail("The filter cannot contain a NUL character");
    i_ = end + tag.size();
    return true;
  }

  std::string_view s_;
  FilterDialect dialect_;
  size_t i_ = 0;
};

}  // namespace

Result<std::string> CheckTableFilter(std::string_view condition, FilterDialect dialect) {
  auto first = condition.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return std::string();
  auto last = condition.find_last_not_of(kBlanks);
  std::string_view text = condition.substr(first, last - first + 1);
  FilterScanner scanner(text, dialect);
  if (auto ok = scanner.Scan(); !ok) return std::unexpected(ok.error());
  return std::string(text);
}

std::string WhereClause(const std::string& checkedCondition) {
  if (checkedCondition.empty()) return {};
  return " WHERE (" + checkedCondition + ") ";
}

}  // namespace talu
