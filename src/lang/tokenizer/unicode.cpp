/*
 * Decodes, encodes and trims UTF-8. DecodeUTF8 checks the lead byte, every continuation byte, the
 * shortest form and the code point range, and on any failure yields U+FFFD one byte wide, so
 * callers always advance and pick up again at the next byte. LeadingSpace and TrimSpace decode
 * through it, so they agree with the tokenizer on what white space is.
 */
#include "lang/tokenizer/unicode.h"

#include <string>

namespace talu::lang::tokenizer {

DecodedChar DecodeUTF8(std::string_view text, std::size_t pos) {
  // pos must lie inside text; it is not checked here.
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) return {b0, 1};
  const DecodedChar bad{kReplacementChar, 1};
  std::size_t width;
  char32_t c;
  char32_t min;
  // Each width keeps the lead byte's payload bits and the least value that needs that width, which
  // is how overlong forms are caught below.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    width = 2, c = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    width = 3, c = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    width = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return bad;
  }
  if (text.size() - pos < width) return bad;
  for (std::size_t i = 1; i < width; ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    if ((b & 0xC0) != 0x80) return bad;
    c = (c << 6) | (b & 0x3F);
  }
  // E0 80 80, for example, assembles to 0, below 0x800, and fails.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return bad;
  return {c, width};
}

void AppendUTF8(std::string& out, char32_t c) {
  // 0xE9, for example, becomes the two bytes C3 A9.
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::size_t LeadingSpace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto byte = static_cast<unsigned char>(text[begin]);
    if (byte < 0x80) {
      if (!IsSpace(byte)) break;
      ++begin;
      continue;
    }
    const DecodedChar d = DecodeUTF8(text, begin);
    if (!IsSpace(d.ch)) break;
    begin += d.width;
  }
  return begin;
}

std::string_view TrimSpace(std::string_view text, std::size_t* leading) {
  const std::size_t begin = LeadingSpace(text);
  if (leading != nullptr) *leading = begin;
  // ASCII white space at the end can be dropped byte by byte; a byte at or above 0x80 may
  // belong to a longer character, so from there on the text is decoded forwards.
  std::size_t end = text.size();
  while (end > begin) {
    const auto byte = static_cast<unsigned char>(text[end - 1]);
    if (byte >= 0x80) break;
    if (!IsSpace(byte)) return text.substr(begin, end - begin);
    --end;
  }
  std::size_t last = begin;
  for (std::size_t i = begin; i < end;) {
    const DecodedChar d = DecodeUTF8(text, i);
    i += d.width;
    if (!IsSpace(d.ch)) last = i;
  }
  return text.substr(begin, last - begin);
}

}  // namespace talu::lang::tokenizer
