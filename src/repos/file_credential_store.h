// Keeps connection secrets in one JSON file that only the owner may read or write (mode
// 0600), for machines where no Secret Service answers. The file maps connection ids to
// objects from field keys to secrets; it is read on first use and rewritten whole, atomically,
// after every change.
//
// Not thread-safe: the owning connection store serialises the calls.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "repos/credential_store.h"

namespace talu {

class FileCredentialStore final : public ICredentialStore {
 public:
  explicit FileCredentialStore(std::string path) : path_(std::move(path)) {}

  Result<std::optional<std::string>> Get(const std::string& connectionId,
                                         std::string_view key) override;
  Status Set(const std::string& connectionId, std::string_view key,
             const std::string& secret) override;
  Status Delete(const std::string& connectionId, std::string_view key) override;
  std::string Describe() const override { return path_; }

 private:
  using Entries = std::map<std::string, std::map<std::string, std::string>>;
  Status load();
  Status save();

  std::string path_;
  // Secrets by connection id and field key, once the file has been read.
  std::optional<Entries> entries_;
};

}  // namespace talu
