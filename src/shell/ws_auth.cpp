/*
 * Checks HTTP Basic credentials. ParseBasicAuthorization removes the "Basic " prefix, decodes the
 * rest with a padded Base64 decoder built on a compile-time lookup table, and splits the result at
 * the first colon. IsAuthorized then compares the user name and password with ConstantTimeEquals.
 * No function keeps any state between calls.
 */
#include "shell/ws_auth.h"

#include <array>
#include <cstdint>

#include "core/ascii.h"

namespace talu::shell {
namespace {

// The standard Base64 alphabet; -1 marks a byte outside it.
constexpr std::array<int8_t, 256> MakeDecodeTable() {
  // Starts every entry at -1, so the '=' pad byte and all bytes outside the alphabet decode as
  // invalid.
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < alphabet.size(); ++i)
    t[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  return t;
}
constexpr auto kDecode = MakeDecodeTable();

// Standard Base64 with padding; nothing is returned for any other text.
std::optional<std::string> DecodeBase64(std::string_view in) {
  // An empty input passes this check and decodes to an empty string.
  if (in.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(in.size() / 4 * 3);
  for (size_t i = 0; i < in.size(); i += 4) {
    bool last = i + 4 == in.size();
    int pad = 0;
    // Padding is only recognised in the last group of four. An '=' anywhere else reaches the table
    // as -1 and rejects the whole input, as does "x=" followed by a non-'=' byte in the last two
    // places.
    if (last && in[i + 3] == '=') pad = in[i + 2] == '=' ? 2 : 1;
    uint32_t bits = 0;
    for (int k = 0; k < 4; ++k) {
      // Padded positions contribute zero bits, so the 24-bit group still holds the real bytes in
      // its high part.
      int8_t v = k < 4 - pad ? kDecode[static_cast<unsigned char>(in[i + k])] : 0;
      if (v < 0) return std::nullopt;
      bits = bits << 6 | static_cast<uint32_t>(v);
    }
    // One '=' yields 2 bytes from the last group and two '=' yield 1 byte. For example, a
    // 12-character input ending in "==" decodes to 9 - 2 = 7 bytes.
    out.push_back(static_cast<char>(bits >> 16));
    if (pad < 2) out.push_back(static_cast<char>(bits >> 8 & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(bits & 0xff));
  }
  return out;
}

}  // namespace

std::optional<BasicAuthOptions> ParseBasicAuthorization(std::string_view header) {
  constexpr std::string_view kPrefix = "Basic ";
  if (!ascii::StartsWithFold(header, kPrefix)) return std::nullopt;
  auto decoded = DecodeBase64(header.substr(kPrefix.size()));
  if (!decoded) return std::nullopt;
  // The split is at the first colon, so "admin:pw:" gives user "admin" and password "pw:", which
  // is why the tests expect 401 for it. A decoded value with no colon gives nothing.
  auto colon = decoded->find(':');
  if (colon == std::string::npos) return std::nullopt;
  return BasicAuthOptions{decoded->substr(0, colon), decoded->substr(colon + 1)};
}

bool ConstantTimeEquals(std::string_view given, std::string_view expected) {
  // A length mismatch sets diff at once, but the loop still runs over all of `expected`. Given
  // "pw" against "pwx", diff is 1 from the sizes, and index 2 compares 0 with 'x'.
  unsigned diff = given.size() != expected.size() ? 1u : 0u;
  for (size_t i = 0; i < expected.size(); ++i) {
    unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    diff |= g ^ static_cast<unsigned char>(expected[i]);
  }
  return diff == 0;
}

bool IsAuthorized(std::string_view header, const BasicAuthOptions& expected) {
  auto given = ParseBasicAuthorization(header);
  // A header that does not parse fails here, before either comparison runs.
  if (!given) return false;
  // Both comparisons always run, so a right user name costs no more time than a wrong one.
  bool userOk = ConstantTimeEquals(given->Username, expected.Username);
  bool passwordOk = ConstantTimeEquals(given->Password, expected.Password);
  return userOk & passwordOk;
}

}  // namespace talu::shell
