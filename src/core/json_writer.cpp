#include "core/json_writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace talu::json {
namespace {

// Bytes that leave the fast path: control characters, the quote, the backslash, the three
// HTML-sensitive characters and every non-ASCII byte.
constexpr auto kSpecial = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  for (int c = 0x80; c < 0x100; ++c) t[c] = true;
  t['"'] = t['\\'] = t['<'] = t['>'] = t['&'] = true;
  return t;
}();

// Whether any of the 8 bytes at `p` is special, tested on the whole word at once (a text is
// mostly plain ASCII, which this skips 8 bytes a step). Each test is exact: a byte below 0x20,
// a byte from 0x80, or a byte equal to one of the five characters.
bool AnySpecialIn8(const unsigned char* p) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  auto hasZero = [](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  auto hasByte = [&](unsigned char c) { return hasZero(w ^ (kOnes * c)); };
  return ((w | ((w - kOnes * 0x20) & ~w)) & kHigh) != 0 || hasByte('"') || hasByte('\\') ||
         hasByte('<') || hasByte('>') || hasByte('&');
}

constexpr char kHex[] = "0123456789abcdef";
// From this size on a text is reserved room for its escapes as well.
constexpr size_t kLargeText = 65536;

// Length of the valid UTF-8 sequence at s[i], or 0 when the byte there starts no valid
// sequence (overlong forms, surrogates and values above U+10FFFF are invalid).
size_t ValidSequenceLength(const unsigned char* s, size_t n, size_t i) {
  unsigned char c = s[i];
  auto cont = [&](size_t k) { return i + k < n && (s[i + k] & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    unsigned char c1 = s[i + 1];
    if (c == 0xE0 && c1 < 0xA0) return 0;  // overlong
    if (c == 0xED && c1 > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    unsigned char c1 = s[i + 1];
    if (c == 0xF0 && c1 < 0x90) return 0;  // overlong
    if (c == 0xF4 && c1 > 0x8F) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  // A large text (a file's contents) gets room for its escapes too, so that the output is
  // allocated once and the text copied once: line ends and quotes rarely make up an eighth.
  out.reserve(out.size() + n + 2 + (n >= kLargeText ? n / 8 : 0));
  out.push_back('"');
  size_t start = 0;  // first byte not yet copied
  size_t i = 0;
  while (i < n) {
    if (i + 8 <= n && !AnySpecialIn8(s + i)) {
      i += 8;
      continue;
    }
    unsigned char c = s[i];
    if (!kSpecial[c]) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      size_t len = ValidSequenceLength(s, n, i);
      if (len == 3 && c == 0xE2 && s[i + 1] == 0x80 && (s[i + 2] == 0xA8 || s[i + 2] == 0xA9)) {
        out.append(text.data() + start, i - start);
        out += s[i + 2] == 0xA8 ? "\\u2028" : "\\u2029";
        i += 3;
        start = i;
        continue;
      }
      if (len > 0) {
        i += len;
        continue;
      }
      out.append(text.data() + start, i - start);
      out += "\\ufffd";
      ++i;
      start = i;
      continue;
    }
    out.append(text.data() + start, i - start);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(esc, 6);
      }
    }
    ++i;
    start = i;
  }
  out.append(text.data() + start, n - start);
  out.push_back('"');
}

size_t EscapedSize(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t size = n + 2;
  size_t i = 0;
  while (i < n) {
    if (i + 8 <= n && !AnySpecialIn8(s + i)) {
      i += 8;
      continue;
    }
    unsigned char c = s[i];
    if (!kSpecial[c]) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      size_t len = ValidSequenceLength(s, n, i);
      if (len == 3 && c == 0xE2 && s[i + 1] == 0x80 && (s[i + 2] == 0xA8 || s[i + 2] == 0xA9)) {
        size += 3;
      } else if (len == 0) {
        size += 5;
        len = 1;
      }
      i += len;
      continue;
    }
    size += c == '"' || c == '\\' || c == '\n' || c == '\r' || c == '\t' ? 1 : 5;
    ++i;
  }
  return size;
}

void AppendDouble(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buf[64];
  double abs = std::fabs(value);
  bool exponent = abs != 0 && (abs < 1e-6 || abs >= 1e21);
  auto res = std::to_chars(buf, buf + sizeof buf, value,
                           exponent ? std::chars_format::scientific : std::chars_format::fixed);
  size_t len = res.ptr - buf;
  if (exponent && len >= 4 && buf[len - 4] == 'e' && buf[len - 3] == '-' && buf[len - 2] == '0') {
    // Shorten a two-digit negative exponent: 1e-07 becomes 1e-7.
    buf[len - 2] = buf[len - 1];
    --len;
  }
  out.append(buf, len);
}

void Writer::Key(std::string_view key) {
  BeforeValue();
  AppendEscaped(out_, key);
  out_ += indent_ >= 0 ? ": " : ":";
  after_key_ = true;
}

void Writer::Int(int64_t value) {
  BeforeValue();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, res.ptr);
}

void Writer::Uint(uint64_t value) {
  BeforeValue();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, res.ptr);
}

void Writer::Open(char c) {
  BeforeValue();
  out_.push_back(c);
  has_members_.push_back(false);
}

void Writer::Close(char c) {
  bool had = has_members_.back();
  has_members_.pop_back();
  if (had && indent_ >= 0) NewLine(has_members_.size());
  out_.push_back(c);
}

void Writer::BeforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_members_.empty()) return;
  if (has_members_.back()) out_.push_back(',');
  has_members_.back() = true;
  if (indent_ >= 0) NewLine(has_members_.size());
}

void Writer::NewLine(size_t depth) {
  out_.push_back('\n');
  out_.append(depth * static_cast<size_t>(indent_), ' ');
}

}  // namespace talu::json
