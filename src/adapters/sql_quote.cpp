#include "adapters/sql_quote.h"

namespace talu::sql_quote {

namespace {

void appendEnclosed(std::string& out, std::string_view text, char open, char close) {
  out.reserve(out.size() + text.size() + 2);
  out += open;
  for (char c : text) {
    if (c == close) out += close;
    out += c;
  }
  out += close;
}

}  // namespace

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
