// The credential store: where the secrets of saved connections (database password, tunnel
// password, pass phrase) are kept, one entry per connection and field, outside
// "connections.json".
//
// An entry is named by the connection id and the field's JSON key ("password",
// "ssh_tunnel_info.password", "ssh_tunnel_info.pass_phrase"). The desktop's Secret Service is
// used where one answers; otherwise the secrets go to a file in the data directory that only
// the owner can read.
//
// Implementations are not required to be thread-safe: the connection store, which owns its
// credential store, serialises every call under its own lock.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace talu {

class ICredentialStore {
 public:
  virtual ~ICredentialStore() = default;
  // The stored secret, or nullopt when the entry does not exist.
  virtual Result<std::optional<std::string>> Get(const std::string& connectionId,
                                                 std::string_view key) = 0;
  // Creates or replaces the entry.
  virtual Status Set(const std::string& connectionId, std::string_view key,
                     const std::string& secret) = 0;
  // Removes the entry; removing a missing entry succeeds.
  virtual Status Delete(const std::string& connectionId, std::string_view key) = 0;
  // Where the secrets go, for log lines ("Secret Service", or the fallback file's path).
  virtual std::string Describe() const = 0;
};

// Name of the owner-only fallback file in the data directory.
inline constexpr std::string_view kCredentialsFileName = "credentials.json";

// Uses `keyring` and, for the entries it refuses, `file`; reads look in both, deletes clear
// both, and a secret the keyring accepts is removed from `file`.
std::shared_ptr<ICredentialStore> NewFallbackCredentialStore(
    std::unique_ptr<ICredentialStore> keyring, std::unique_ptr<ICredentialStore> file);

// Checks whether a Secret Service answers on the session bus; the error says why not.
Status ProbeSecretService();

// The credential store of a data directory: the Secret Service (with the owner-only file as
// a fallback for entries the service refuses) when one answers, otherwise the file alone,
// after logging once per process, at warning level, that the system keyring is unavailable.
std::shared_ptr<ICredentialStore> NewCredentialStore(const std::string& dataDirectory);

}  // namespace talu
