#include "repos/credential_store.h"

#include <atomic>

#include "core/files.h"
#include "core/log.h"
#include "repos/file_credential_store.h"
#include "repos/secret_service_store.h"

namespace talu {
namespace {

// Logged once per process, whichever store first finds the keyring missing.
void warnKeyringUnavailable(const Error& why, const std::string& fallbackPath) {
  static std::atomic<bool> warned{false};
  if (warned.exchange(true)) return;
  LOG_WARN(
      "System keyring is unavailable ({}), keeping connection secrets in {}, readable by "
      "the owner only",
      why.Message(), fallbackPath);
}

// The Secret Service first; an entry the service refuses (a locked keyring without a
// prompter, a daemon that went away) goes to the owner-only file instead, so that no secret
// is lost or written anywhere else.
class FallbackCredentialStore final : public ICredentialStore {
 public:
  FallbackCredentialStore(std::unique_ptr<ICredentialStore> keyring,
                          std::unique_ptr<ICredentialStore> file)
      : keyring_(std::move(keyring)), file_(std::move(file)) {}

  Result<std::optional<std::string>> Get(const std::string& connectionId,
                                         std::string_view key) override {
    auto fromKeyring = keyring_->Get(connectionId, key);
    if (fromKeyring && *fromKeyring) return fromKeyring;
    if (!fromKeyring) warnKeyringUnavailable(fromKeyring.error(), file_->Describe());
    auto fromFile = file_->Get(connectionId, key);
    if (fromFile && !*fromFile && !fromKeyring) return fromKeyring;  // report the real failure
    return fromFile;
  }

  Status Set(const std::string& connectionId, std::string_view key,
             const std::string& secret) override {
    auto stored = keyring_->Set(connectionId, key, secret);
    if (!stored) {
      warnKeyringUnavailable(stored.error(), file_->Describe());
      return file_->Set(connectionId, key, secret);
    }
    // An older copy from a time without the keyring must not outlive the new secret.
    if (auto removed = file_->Delete(connectionId, key); !removed)
      LOG_ERROR("Cannot remove {} of connection {} from {}: {}", key, connectionId,
                file_->Describe(), removed.error().Message());
    return Ok();
  }

  Status Delete(const std::string& connectionId, std::string_view key) override {
    auto fromKeyring = keyring_->Delete(connectionId, key);
    auto fromFile = file_->Delete(connectionId, key);
    return fromKeyring ? fromFile : fromKeyring;
  }

  std::string Describe() const override { return keyring_->Describe(); }

 private:
  std::unique_ptr<ICredentialStore> keyring_;
  std::unique_ptr<ICredentialStore> file_;
};

}  // namespace

std::shared_ptr<ICredentialStore> NewFallbackCredentialStore(
    std::unique_ptr<ICredentialStore> keyring, std::unique_ptr<ICredentialStore> file) {
  return std::make_shared<FallbackCredentialStore>(std::move(keyring), std::move(file));
}

std::shared_ptr<ICredentialStore> NewCredentialStore(const std::string& dataDirectory) {
  std::string fallbackPath = files::Join(dataDirectory, kCredentialsFileName);
  if (auto probed = ProbeSecretService(); !probed) {
    warnKeyringUnavailable(probed.error(), fallbackPath);
    return std::make_shared<FileCredentialStore>(std::move(fallbackPath));
  }
  return NewFallbackCredentialStore(std::make_unique<SecretServiceStore>(),
                                    std::make_unique<FileCredentialStore>(std::move(fallbackPath)));
}

}  // namespace talu
