#include "lang/lang.h"

#include "lang/tokenizer/unicode.h"

namespace talu::lang {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendUnicodeEscape(std::string& out, char32_t c) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(c >> shift) & 0xF]);
}

void AppendPosition(std::string& out, const Position& p) {
  out += "{\"line\":" + std::to_string(p.Line) + ",\"column\":" + std::to_string(p.Column) +
         ",\"index\":" + std::to_string(p.Index) + "}";
}

}  // namespace

Expected<std::string, std::string> FormatSQL(std::string_view sql, const Config& config) {
  formatter::Formatter f(config);
  return f.FormatSQL(sql);
}

Expected<std::vector<StatementBoundary>, std::string> ParseStatementBoundaries(
    std::string_view sql) {
  return parser::ParseStatementBoundaries(sql);
}

void AppendJSONString(std::string& out, std::string_view text) {
  out.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      const tokenizer::DecodedChar d = tokenizer::DecodeUTF8(text, i);
      if (d.ch == 0x2028 || d.ch == 0x2029) {
        AppendUnicodeEscape(out, d.ch);
      } else if (d.ch == tokenizer::kReplacementChar && d.width == 1) {
        tokenizer::AppendUTF8(out, tokenizer::kReplacementChar);
      } else {
        out.append(text.substr(i, d.width));
      }
      i += d.width;
      continue;
    }
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '<':
      case '>':
      case '&': AppendUnicodeEscape(out, byte); break;
      default:
        if (byte < 0x20) {
          AppendUnicodeEscape(out, byte);
        } else {
          out.push_back(static_cast<char>(byte));
        }
    }
    ++i;
  }
  out.push_back('"');
}

std::string StatementBoundariesToJSON(const std::vector<StatementBoundary>& boundaries) {
  if (boundaries.empty()) return "null";
  std::string out = "[";
  for (std::size_t i = 0; i < boundaries.size(); ++i) {
    if (i > 0) out.push_back(',');
    out += "{\"start\":";
    AppendPosition(out, boundaries[i].Start);
    out += ",\"end\":";
    AppendPosition(out, boundaries[i].End);
    out += ",\"sql\":";
    AppendJSONString(out, boundaries[i].SQL);
    out.push_back('}');
  }
  out.push_back(']');
  return out;
}

}  // namespace talu::lang
