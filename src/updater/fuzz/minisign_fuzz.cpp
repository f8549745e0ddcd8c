// Arbitrary text as a minisign public key and as a signature file, and arbitrary bytes as the
// signed file: every reader and check must refuse or accept without a crash or a sanitizer
// report, and nothing may verify against a key that did not sign it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updater/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A key that signs nothing: an all-zero Ed25519 key never verifies a signature.
  static const talu::updater::minisign::PublicKey kKey = [] {
    talu::updater::minisign::PublicKey k;
    k.keyId = {1, 2, 3, 4, 5, 6, 7, 8};
    return k;
  }();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)talu::updater::minisign::ParsePublicKey(text);
  // Up to the first NUL: the signature file; after it: the signed file.
  auto nul = text.find('\0');
  std::string_view sigText = text.substr(0, nul);
  std::string_view file = nul == std::string_view::npos ? std::string_view() : text.substr(nul + 1);
  auto sig = talu::updater::minisign::ParseSignature(sigText);
  if (!sig) return 0;
  if (talu::updater::minisign::CheckSignatureFile(kKey, *sig)) std::abort();
  if (talu::updater::minisign::Verify(kKey, *sig, file)) std::abort();
  talu::updater::minisign::FileVerifier verifier(*sig);
  verifier.Update(file.substr(0, file.size() / 2));
  verifier.Update(file.substr(file.size() / 2));
  if (verifier.Finish(kKey)) std::abort();
  return 0;
}
