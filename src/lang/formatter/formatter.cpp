// The script loop of the formatter: statement by statement, with the separating semicolons
// and the comments that follow them.

#include "lang/formatter/formatter.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "lang/formatter/format_visitor.h"
#include "lang/parser/boundaries.h"
#include "lang/parser/parser.h"
#include "lang/tokenizer/unicode.h"

namespace talu::lang::formatter {
namespace {

using parser::Token;
using parser::TokenType;

// Longest piece of a token quoted in the error about text the parser could not take.
constexpr std::size_t kQuotedTokenLimit = 40;

// Line and column (1-based, in characters) of a byte offset of `text`.
std::pair<int, int> LineAndColumn(std::string_view text, std::size_t offset) {
  int line = 1;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  int column = 1;
  for (std::size_t i = lineStart; i < offset && i < text.size(); ++column) {
    i += tokenizer::DecodeUTF8(text, i).width;
  }
  return {line, column};
}

std::string UnparsedTextError(std::string_view script, std::size_t offset, const Token& tok) {
  std::string shown;
  if (tok.Type == TokenType::EOF_) {
    shown = "\\u0000";
  } else {
    std::string_view literal = tok.Literal;
    if (literal.size() > kQuotedTokenLimit) {
      std::size_t cut = 0;
      while (cut < literal.size()) {
        const std::size_t width = tokenizer::DecodeUTF8(literal, cut).width;
        if (cut + width > kQuotedTokenLimit) break;
        cut += width;
      }
      shown = std::string(literal.substr(0, cut)) + "...";
    } else {
      shown = std::string(literal);
    }
  }
  const auto [line, column] = LineAndColumn(script, offset);
  return "could not format the whole statement: unexpected \"" + shown + "\" at line " +
         std::to_string(line) + ", column " + std::to_string(column);
}

// The semicolon that ends a statement the parser read from offset `base` of the script: the
// one where the parser stopped (semicolons inside a procedure or IF body belong to the
// statement), or, when a clause stepped over it onto the next statement's first word, the
// last one before that word. Nothing: the statement runs to the end of the script. Fails
// when the parser stopped on anything but a separator or the end, or stepped over a token
// without taking it: that text would be lost.
Expected<std::optional<std::size_t>, std::string> FindSeparator(
    parser::Parser& p, std::string_view script, std::size_t base, std::size_t end,
    const std::vector<std::size_t>& separators) {
  while (p.CurToken().Type == TokenType::COMMENT_SINGLE ||
         p.CurToken().Type == TokenType::COMMENT_MULTI) {
    p.NextToken();
  }
  if (const auto& skipped = p.FirstSkippedToken()) {
    return Unexpected<std::string>(UnparsedTextError(script, base + skipped->Index, *skipped));
  }
  const Token& stop = p.CurToken();
  const std::size_t stopAt = base + static_cast<std::size_t>(stop.Index);
  std::optional<std::size_t> separator;
  if (stop.Type == TokenType::SEMICOLON) {
    separator = stopAt;
  } else if (stop.Type != TokenType::EOF_ || stopAt < end) {
    const auto after = std::lower_bound(separators.begin(), separators.end(), stopAt);
    if (after == separators.begin() || *std::prev(after) < base) {
      return Unexpected<std::string>(UnparsedTextError(script, stopAt, stop));
    }
    const std::size_t previous = *std::prev(after);
    tokenizer::Tokenizer tok(script.substr(previous + 1), nullptr);
    Token next = tok.NextToken();
    while (next.Type == TokenType::COMMENT_SINGLE || next.Type == TokenType::COMMENT_MULTI) {
      next = tok.NextToken();
    }
    if (previous + 1 + static_cast<std::size_t>(next.Index) != stopAt) {
      return Unexpected<std::string>(UnparsedTextError(script, stopAt, stop));
    }
    separator = previous;
  }
  return separator;
}

struct FormattedStatement {
  std::string text;
  std::string trailingComment;  // a comment that followed the statement's semicolon
};

// After a separating semicolon: takes a comment that follows (after white space only) and
// returns the offset where the next statement's text begins.
std::size_t TakeTrailingComment(std::string_view script, std::size_t from, std::string& out) {
  const std::size_t lead = tokenizer::LeadingSpace(script.substr(from));
  const std::string_view rest = script.substr(from + lead);
  if (!rest.starts_with("--") && !rest.starts_with("/*")) return from;
  tokenizer::Tokenizer tok(rest, nullptr);
  const Token comment = tok.NextToken();
  std::string_view text = comment.Literal;
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  out = std::string(text);
  return from + lead + comment.Literal.size();
}

std::string JoinStatements(const std::vector<FormattedStatement>& statements) {
  std::string out;
  for (std::size_t i = 0; i < statements.size(); ++i) {
    if (i > 0) out += statements[i - 1].trailingComment.empty() ? ";\n" : "\n";
    out += statements[i].text;
    if (!statements[i].trailingComment.empty()) out += "; " + statements[i].trailingComment;
  }
  return out;
}

}  // namespace

Expected<std::string, std::string> Formatter::Format(const parser::Node& node) {
  buffer_.clear();
  level_ = 0;
  FormatVisitor visitor(config_, buffer_, level_);
  if (auto error = visitor.Visit(&node)) return Unexpected<std::string>(std::move(*error));
  return buffer_;
}

Expected<std::string, std::string> Formatter::FormatSQL(std::string_view text) {
  const std::vector<std::size_t> separators = parser::SeparatorOffsets(text);
  std::vector<FormattedStatement> statements;
  // White space at the end of the script never changes; trimming it once keeps the loop
  // linear in the length of the script.
  const std::string_view trimmed = tokenizer::TrimSpace(text);
  const std::size_t end = static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size();
  std::size_t from = 0;
  bool first = true;
  while (true) {
    std::size_t base = 0;
    std::string_view remaining = text;
    if (!first) {
      from = std::min(from, end);
      base = from + tokenizer::LeadingSpace(text.substr(from, end - from));
      remaining = text.substr(base, end - base);
    }
    if (remaining.empty()) break;
    first = false;

    parser::Parser p(remaining);
    auto stmt = p.ParseStatement();
    if (!stmt) return Unexpected<std::string>(stmt.error());
    auto formatted = Format(**stmt);
    if (!formatted) return formatted;
    auto separator = FindSeparator(p, text, base, end, separators);
    if (!separator) return Unexpected<std::string>(std::move(separator).error());
    statements.push_back({std::move(*formatted), {}});
    if (!*separator) break;
    from = TakeTrailingComment(text, **separator + 1, statements.back().trailingComment);
  }
  return JoinStatements(statements);
}

}  // namespace talu::lang::formatter
