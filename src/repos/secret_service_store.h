// Keeps connection secrets in the desktop's Secret Service (gnome-keyring, KWallet) through
// libsecret: one item per connection and field in the default collection, found by the
// attributes "connection_id" and "field".
//
// Stateless; libsecret's synchronous calls may be made from any thread.
#pragma once

#include "repos/credential_store.h"

namespace talu {

class SecretServiceStore final : public ICredentialStore {
 public:
  Result<std::optional<std::string>> Get(const std::string& connectionId,
                                         std::string_view key) override;
  Status Set(const std::string& connectionId, std::string_view key,
             const std::string& secret) override;
  Status Delete(const std::string& connectionId, std::string_view key) override;
  std::string Describe() const override { return "Secret Service"; }
};

}  // namespace talu
