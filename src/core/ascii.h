// ASCII case folding, for the texts that protocols define as case-insensitive in ASCII only
// (HTTP header names, schemes, file extensions, JSON member names of the client's messages).
// Bytes outside A-Z and a-z, UTF-8 sequences included, are left as they are.
//
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace talu::ascii {

constexpr char ToLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char ToUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string ToLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToLower(c);
  return out;
}
inline std::string ToUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToUpper(c);
  return out;
}

constexpr bool EqualsFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ToLower(a[i]) != ToLower(b[i])) return false;
  return true;
}
constexpr bool StartsWithFold(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsFold(text.substr(0, prefix.size()), prefix);
}

}  // namespace talu::ascii
