/*
 * Builds the quoted SQL pieces that the adapters splice into generated text. Identifiers, literals
 * and table names all go through appendEnclosed, which wraps text in a pair of delimiters and
 * doubles each closing delimiter inside it. SplitQualifiedName parses qualified names with
 * readPart, and QualifiedNameText writes them back, quoting a part only when it could not
 * otherwise be read back the same.
 */
#include "adapters/sql_quote.h"

#include <optional>

namespace talu::sql_quote {

namespace {

// Only the closing delimiter is doubled, since only it can end the enclosure: a]b becomes [a]]b],
// and it's becomes 'it''s'.
void appendEnclosed(std::string& out, std::string_view text, char open, char close) {
  out.reserve(out.size() + text.size() + 2);
  out += open;
  for (char c : text) {
    if (c == close) out += close;
    out += c;
  }
  out += close;
}

// One part of a qualified name at `pos`: a quoted identifier or a run of characters up to the
// next dot. Advances `pos` past it; nothing when the part is empty or its quote is not closed.
std::optional<std::string> readPart(std::string_view text, size_t& pos) {
  std::string part;
  // A quoted part ends at the first lone double quote; a doubled quote stands for one quote
  // character, so "a""b" reads as a"b.
  if (pos < text.size() && text[pos] == '"') {
    for (size_t i = pos + 1; i < text.size(); ++i) {
      if (text[i] != '"') {
        part += text[i];
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        part += '"';
        ++i;
      } else {
        pos = i + 1;
        return part;
      }
    }
    return std::nullopt;
  }
  size_t end = text.find('.', pos);
  if (end == std::string_view::npos) end = text.size();
  // An empty part, as at the start of ".t" or after the dot in "s.", sends SplitQualifiedName to
  // its fallback, giving the whole text as one name.
  if (end == pos) return std::nullopt;
  part = text.substr(pos, end - pos);
  pos = end;
  return part;
}

// Whether a part can be written as it is: not empty, no dot, no leading double quote.
bool isBare(std::string_view part) {
  return !part.empty() && part.front() != '"' && part.find('.') == std::string_view::npos;
}

void appendPart(std::string& out, std::string_view part) {
  if (isBare(part)) {
    out += part;
  } else {
    appendEnclosed(out, part, '"', '"');
  }
}

}  // namespace

QualifiedName SplitQualifiedName(std::string_view text) {
  size_t pos = 0;
  auto first = readPart(text, pos);
  if (first && pos == text.size()) return {"", std::move(*first)};
  // This is reached only when text remains, so text[pos] is in range; a.b.c still has text after
  // its second part and falls back to {"", "a.b.c"}.
  if (first && text[pos] == '.') {
    ++pos;
    auto second = readPart(text, pos);
    if (second && pos == text.size()) return {std::move(*first), std::move(*second)};
  }
  return {"", std::string(text)};
}

std::string QualifiedNameText(std::string_view schema, std::string_view name) {
  std::string out;
  if (!schema.empty()) {
    // QualifiedNameText("a.b", "c") gives "a.b".c, which SplitQualifiedName reads back as the same
    // pair.
    appendPart(out, schema);
    out += '.';
  }
  appendPart(out, name);
  return out;
}

void AppendTableName(std::string& out, std::string_view table, TableNames names) {
  // kPlain keeps a dotted text as one identifier, so s.t is written "s.t" rather than "s"."t".
  if (names == TableNames::kPlain) return AppendIdentifier(out, table);
  auto qualified = SplitQualifiedName(table);
  if (!qualified.Schema.empty()) {
    AppendIdentifier(out, qualified.Schema);
    out += '.';
  }
  AppendIdentifier(out, qualified.Name);
}

std::string TableName(std::string_view table, TableNames names) {
  std::string out;
  AppendTableName(out, table, names);
  return out;
}

void AppendIdentifier(std::string& out, std::string_view name, IdentifierStyle style) {
  if (style == IdentifierStyle::kSquareBrackets) {
    appendEnclosed(out, name, '[', ']');
  } else {
    appendEnclosed(out, name, '"', '"');
  }
}

std::string Identifier(std::string_view name, IdentifierStyle style) {
  std::string out;
  AppendIdentifier(out, name, style);
  return out;
}

void AppendLiteral(std::string& out, std::string_view text) {
  appendEnclosed(out, text, '\'', '\'');
}

std::string Literal(std::string_view text) {
  std::string out;
  AppendLiteral(out, text);
  return out;
}

}  // namespace talu::sql_quote
