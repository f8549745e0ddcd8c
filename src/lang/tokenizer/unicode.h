// Character classes and UTF-8 decoding used by the SQL tokenizer, the statement splitter and
// the JSON writer. Pure functions over constant tables: safe to call from any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace talu::lang::tokenizer {

// One decoded character: its code point and how many bytes it occupied.
struct DecodedChar {
  char32_t ch;
  std::size_t width;
};

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the UTF-8 character that starts at byte `pos` (which must be inside `text`). A byte
// that does not begin a valid, shortest-form sequence decodes as U+FFFD, one byte wide.
DecodedChar DecodeUTF8(std::string_view text, std::size_t pos);

// Appends the UTF-8 encoding of `c` to `out`.
void AppendUTF8(std::string& out, char32_t c);

bool IsNonAsciiLetter(char32_t c);
bool IsNonAsciiDigit(char32_t c);

// A letter is any Unicode letter or '_'.
inline bool IsLetter(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  return IsNonAsciiLetter(c);
}

// A digit is any Unicode decimal digit.
inline bool IsDigit(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return IsNonAsciiDigit(c);
}

// White space in the Unicode sense (the White_Space property).
inline bool IsSpace(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

// Removes white space at both ends of `text`, decoding UTF-8 as the tokenizer does.
// `leading` receives the number of bytes removed at the start when not null.
std::string_view TrimSpace(std::string_view text, std::size_t* leading = nullptr);

// Number of bytes of white space at the start of `text`.
std::size_t LeadingSpace(std::string_view text);

}  // namespace talu::lang::tokenizer
