// Detached signatures in the minisign format, checked with libsodium.
//
// A public key is the base64 text of "Ed", an 8-byte key id and a 32-byte Ed25519 key. A
// signature file has four lines: an untrusted comment, the base64 text of the algorithm ("Ed":
// the file itself is signed; "ED": its BLAKE2b-512 hash is), the key id and the signature, the
// line "trusted comment: " with its text, and the base64 global signature over the file's
// signature followed by the trusted comment. Nothing in an unverified signature file is trusted.
//
// Stateless apart from FileVerifier, which belongs to one caller; thread-safe.
#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace talu::updater::minisign {

struct PublicKey {
  std::array<uint8_t, 8> keyId{};
  std::array<uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED"
  std::array<uint8_t, 8> keyId{};
  std::array<uint8_t, 64> signature{};
  std::string trustedComment;
  std::array<uint8_t, 64> globalSignature{};
};

// The key from a bare base64 line or from a key file (comment line first).
Result<PublicKey> ParsePublicKey(std::string_view text);
Result<Signature> ParseSignature(std::string_view text);

// The key id matches and the global signature holds, so the trusted comment can be believed.
// Needs only the signature file: it runs before anything large is downloaded.
Status CheckSignatureFile(const PublicKey& key, const Signature& sig);

// Checks a file given in pieces, so that a download is hashed while it is written.
class FileVerifier {
 public:
  explicit FileVerifier(const Signature& sig);
  void Update(std::string_view bytes);
  // The file's signature; call CheckSignatureFile as well.
  Status Finish(const PublicKey& key);

 private:
  const Signature& sig_;
  crypto_generichash_state hash_{};
  std::string whole_;  // the legacy form signs the whole file, not its hash
};

// Both checks over a file held in memory.
Status Verify(const PublicKey& key, const Signature& sig, std::string_view file);

}  // namespace talu::updater::minisign
