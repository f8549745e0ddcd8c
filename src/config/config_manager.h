// ConfigManager is the one entry to the settings for the rest of the back end; it forwards to
// its repository. Thread-safe as far as the repository is.
#pragma once

#include <memory>

#include "config/config_repository.h"

namespace talu {

class ConfigManager {
 public:
  explicit ConfigManager(std::shared_ptr<IConfigRepository> repo) : repo_(std::move(repo)) {}

  Result<UserConfig> GetUserConfig() { return repo_->GetConfig(); }
  Status SetUserConfig(const UserConfig& c) { return repo_->WriteConfig(c); }
  Result<SystemConfig> GetSystemConfig() { return repo_->GetSystemConfig(); }
  Status SetSystemConfig(const SystemConfig& c) { return repo_->WriteSystemConfig(c); }

  // Never fails: when the repository reports an error, a configuration with no disabled
  // extensions and the default update server.
  SystemConfig TryGetSystemConfig();

 private:
  std::shared_ptr<IConfigRepository> repo_;
};

}  // namespace talu
