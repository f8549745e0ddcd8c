#include "adapters/ssh/known_hosts.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>

#include "core/ascii.h"

namespace talu::ssh {

namespace {

std::optional<std::string> decodeBase64(const std::string& text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  size_t pad = 0;
  if (text.ends_with("=="))
    pad = 2;
  else if (text.ends_with("="))
    pad = 1;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

std::string encodeBase64(const unsigned char* data, size_t size) {
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<size_t>(n));
  return out;
}

// "|1|salt|hash": the HMAC-SHA1 of the name keyed by the salt.
bool hashedMatch(const std::string& pattern, const std::string& name) {
  auto bar = pattern.find('|', 3);
  if (!pattern.starts_with("|1|") || bar == std::string::npos) return false;
  auto salt = decodeBase64(pattern.substr(3, bar - 3));
  auto hash = decodeBase64(pattern.substr(bar + 1));
  if (!salt || !hash) return false;
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int macLen = 0;
  if (!HMAC(EVP_sha1(), salt->data(), static_cast<int>(salt->size()),
            reinterpret_cast<const unsigned char*>(name.data()), name.size(), mac, &macLen)) {
    return false;
  }
  return hash->size() == macLen && std::memcmp(hash->data(), mac, macLen) == 0;
}

// OpenSSH's wildcards: '*' any run of characters, '?' any one character; nothing else is
// special (so "[host]:port" matches itself).
bool wildcardMatch(std::string_view p, std::string_view s) {
  while (!p.empty()) {
    if (p.front() == '*') {
      p.remove_prefix(1);
      for (size_t i = 0; i <= s.size(); ++i) {
        if (wildcardMatch(p, s.substr(i))) return true;
      }
      return false;
    }
    if (s.empty() || (p.front() != '?' && p.front() != s.front())) return false;
    p.remove_prefix(1);
    s.remove_prefix(1);
  }
  return s.empty();
}

}  // namespace

std::string KnownHostName(const std::string& host, const std::string& port) {
  std::string h = ascii::ToLower(host);
  if (port.empty() || port == "22") return h;
  return "[" + h + "]:" + port;
}

bool HostPatternsMatch(const std::string& patterns, const std::string& name) {
  if (patterns.starts_with("|")) return hashedMatch(patterns, name);
  bool matched = false;
  std::istringstream list(patterns);
  std::string p;
  while (std::getline(list, p, ',')) {
    bool negated = p.starts_with("!");
    if (negated) p.erase(0, 1);
    if (p.empty()) continue;
    if (wildcardMatch(ascii::ToLower(p), name)) {
      if (negated) return false;
      matched = true;
    }
  }
  return matched;
}

HostKeyCheck CheckHostKey(const std::vector<std::string>& files, const std::string& name,
                          const HostKey& offered) {
  std::optional<HostKeyCheck> changed;
  bool known = false;
  for (const auto& file : files) {
    std::ifstream in(file);
    std::string text;
    for (int lineNo = 1; std::getline(in, text); ++lineNo) {
      std::istringstream fields(text);
      std::string first, patterns, type, base64;
      if (!(fields >> first) || first.starts_with("#")) continue;
      std::string marker;
      if (first.starts_with("@")) {
        marker = first;
        fields >> patterns;
      } else {
        patterns = first;
      }
      if (!(fields >> type >> base64)) continue;
      if (marker == "@cert-authority" || !HostPatternsMatch(patterns, name)) continue;
      bool same = type == offered.type && base64 == offered.base64;
      if (marker == "@revoked") {
        if (same) return {HostKeyVerdict::kRevoked, file, lineNo, {type, base64}};
        continue;
      }
      if (same) {
        known = true;
      } else if (!changed) {
        changed = HostKeyCheck{HostKeyVerdict::kChanged, file, lineNo, {type, base64}};
      }
    }
  }
  if (known) return {HostKeyVerdict::kKnown, {}, 0, {}};
  if (changed) return *changed;
  return {};
}

std::string Fingerprint(const std::string& base64) {
  auto blob = decodeBase64(base64);
  if (!blob) return "(unreadable key)";
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(blob->data()), blob->size(), digest);
  std::string text = encodeBase64(digest, sizeof digest);
  while (text.ends_with("=")) text.pop_back();
  return "SHA256:" + text;
}

}  // namespace talu::ssh
