/*
 * Reads minisign key and signature texts into fixed-size fields and checks them with libsodium's
 * Ed25519. CheckSignatureFile verifies the global signature over the file signature and the
 * trusted comment. FileVerifier collects the file, either as its BLAKE2b-512 hash or as raw bytes,
 * and its Finish checks the file signature. Verify runs both checks in turn, and libsodium is
 * started once, on first use.
 */
#include "updater/minisign.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "core/log.h"

namespace talu::updater::minisign {
namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
// Lines of a signature file are short; anything longer is not one.
constexpr size_t kMaxLine = 1024;

void InitSodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) LOG_ERROR("libsodium cannot start; every signature will be refused");
  });
}

Result<std::vector<uint8_t>> Base64(std::string_view text, size_t expected, std::string_view what) {
  // One spare byte, so a text that decodes to more than expected is caught by the length check.
  std::vector<uint8_t> out(expected + 1);
  size_t len = 0;
  const char* end = nullptr;
  // No characters are skipped and end must reach the text's end, so spaces or trailing characters
  // fail. The expected sizes follow the format: 42 = 2 + 8 + 32 for a key, 74 = 2 + 8 + 64 for a
  // signature, and 64 for the global signature.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size() || len != expected)
    return Fail("{} is not valid", what);
  out.resize(len);
  return out;
}

// Splits into lines, dropping a carriage return before each line feed.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // A text ending in a line feed yields no empty last line, but an empty line between two others
  // is kept.
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

bool Verified(const std::array<uint8_t, 64>& sig, const uint8_t* msg, size_t len,
              const PublicKey& key) {
  return crypto_sign_verify_detached(sig.data(), msg, len, key.key.data()) == 0;
}

}  // namespace

Result<PublicKey> ParsePublicKey(std::string_view text) {
  auto lines = Lines(text);
  // The comment line is optional; only the first remaining line is read and any later ones are
  // ignored.
  if (!lines.empty() && lines[0].starts_with(kUntrustedPrefix)) lines.erase(lines.begin());
  if (lines.empty()) return Fail("the update public key is empty");
  auto raw = Base64(lines[0], 42, "the update public key");
  if (!raw) return std::unexpected(raw.error());
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd')
    return Fail("the update public key has an unknown algorithm");
  PublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.keyId.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

Result<Signature> ParseSignature(std::string_view text) {
  auto lines = Lines(text);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.size() != 4) return Fail("the signature file does not have four lines");
  for (auto line : lines)
    if (line.size() > kMaxLine) return Fail("the signature file has an overlong line");
  if (!lines[0].starts_with(kUntrustedPrefix))
    return Fail("the signature file has no untrusted comment");
  auto raw = Base64(lines[1], 74, "the signature");
  if (!raw) return std::unexpected(raw.error());
  Signature sig;
  if ((*raw)[0] == 'E' && (*raw)[1] == 'd') {
    sig.prehashed = false;
  } else if ((*raw)[0] == 'E' && (*raw)[1] == 'D') {
    sig.prehashed = true;
  } else {
    return Fail("the signature has an unknown algorithm");
  }
  std::copy_n(raw->begin() + 2, 8, sig.keyId.begin());
  std::copy_n(raw->begin() + 10, 64, sig.signature.begin());
  if (!lines[2].starts_with(kTrustedPrefix))
    return Fail("the signature file has no trusted comment");
  // The comment is kept byte for byte after the prefix, apart from a carriage return Lines
  // removed, because the global signature covers exactly these bytes.
  sig.trustedComment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = Base64(lines[3], 64, "the global signature");
  if (!global) return std::unexpected(global.error());
  std::copy(global->begin(), global->end(), sig.globalSignature.begin());
  return sig;
}

Status CheckSignatureFile(const PublicKey& key, const Signature& sig) {
  InitSodium();
  if (sig.keyId != key.keyId) return Fail("the signature was made with another key");
  // The signed text is the 64 signature bytes followed by the comment's bytes, with no separator.
  std::vector<uint8_t> signedText(sig.signature.begin(), sig.signature.end());
  signedText.insert(signedText.end(), sig.trustedComment.begin(), sig.trustedComment.end());
  if (!Verified(sig.globalSignature, signedText.data(), signedText.size(), key))
    return Fail("the trusted comment of the signature is not authentic");
  return Ok();
}

// sig_ is a reference, so the Signature must outlive the verifier.
FileVerifier::FileVerifier(const Signature& sig) : sig_(sig) {
  InitSodium();
  // The hash state is used only for the prehashed form; its 64-byte digest is BLAKE2b-512.
  if (sig_.prehashed) crypto_generichash_init(&hash_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

void FileVerifier::Update(std::string_view bytes) {
  if (sig_.prehashed) {
    crypto_generichash_update(&hash_, reinterpret_cast<const unsigned char*>(bytes.data()),
                              bytes.size());
  } else {
    // The legacy form holds the whole file in memory until Finish.
    whole_.append(bytes);
  }
}

Status FileVerifier::Finish(const PublicKey& key) {
  if (sig_.keyId != key.keyId) return Fail("the signature was made with another key");
  bool ok;
  if (sig_.prehashed) {
    std::array<uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash_final(&hash_, digest.data(), digest.size());
    ok = Verified(sig_.signature, digest.data(), digest.size(), key);
  } else {
    ok = Verified(sig_.signature, reinterpret_cast<const uint8_t*>(whole_.data()), whole_.size(),
                  key);
    // Swapping with an empty string frees the buffer rather than just clearing it.
    std::string().swap(whole_);
  }
  if (!ok) return Fail("the signature does not match the downloaded file");
  return Ok();
}

Status Verify(const PublicKey& key, const Signature& sig, std::string_view file) {
  if (auto ok = CheckSignatureFile(key, sig); !ok) return ok;
  FileVerifier v(sig);
  v.Update(file);
  return v.Finish(key);
}

}  // namespace talu::updater::minisign
